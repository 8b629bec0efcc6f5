#include "dp/laplace_noise.h"

#include <pthread.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <system_error>

#if defined(__linux__)
#include <sys/random.h>
#else
#include <stdlib.h>  // arc4random_buf
#endif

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
    fill_from_os(buf_.data(), buf_.size());
    pos_ = 0;
  }

  static void fill_from_os(unsigned char* dst, std::size_t len) {
#if defined(__linux__)
    while (len > 0) {
      ssize_t got = getrandom(dst, len, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(),
                                "laplace_sample: reading the OS random source");
      }
      dst += got;
      len -= static_cast<std::size_t>(got);
    }
#else
    arc4random_buf(dst, len);
#endif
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

}  // namespace

double laplace_sample(double scale) {
  if (scale <= 0) throw std::invalid_argument("laplace_sample: scale must be > 0");
  std::uniform_real_distribution<double> uniform(1e-10, 1.0);
  const double u = uniform(rng());
  return std::fabs(scale * std::log(1.0 - u));
}

std::int64_t noisy_count(std::int64_t true_count, double epsilon,
                         double sensitivity) {
  if (epsilon <= 0) throw std::invalid_argument("noisy_count: epsilon must be > 0");
  const double noise = laplace_sample(sensitivity / epsilon);
  const double rounded = std::round(static_cast<double>(true_count) + noise);
  const double clamped = std::fmax(rounded, 0.0);  // NaN becomes 0
  // 2^63 is exactly representable; anything at or above it has no int64.
  if (clamped >= 9223372036854775808.0)
    return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(clamped);
}

}  // namespace dp
