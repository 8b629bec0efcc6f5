// dp::laplace_sample and dp::noisy_count on arbitrary doubles and counts:
// the domain errors with their messages (NaN is refused like a value <= 0),
// a sample in [0, 37 * scale], a count in [true count, true count + largest
// sample] clamped to [0, INT64_MAX], exactly at every count (no low bits
// lost above 2^53). Built with UBSan, this also proves that no
// double-to-integer conversion on the way is undefined.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "dp/laplace_noise.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

double read_double(fuzz::Reader& in) {
  static const double kChoices[] = {
      0.0, -0.0, 1.0, -1.0, 1e-9, 1e9, 1e-300, 1e300, 5e-324,
      std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  const std::size_t k = in.below(16);
  return k < 13 ? kChoices[k] : in.raw<double>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  while (!in.empty()) {
    if (in.byte() & 1) {
      const double scale = read_double(in);
      // Messages are built only on failure: printing a double like 1e300 in
      // full costs more than the call under test.
      auto at = [&] { return "scale " + std::to_string(scale); };
      if (!(scale > 0)) {
        FUZZ_CHECK(fuzz::invalid_message([&] { dp::laplace_sample(scale); }) ==
                       "laplace_sample: scale must be > 0", at());
        continue;
      }
      const double s = dp::laplace_sample(scale);
      FUZZ_CHECK(s >= 0, at() + " gave " + std::to_string(s));
      FUZZ_CHECK(std::isinf(scale * 37.0) || s <= scale * 37.0, at() + " gave " + std::to_string(s));
      continue;
    }
    std::int64_t count = in.raw<std::int64_t>();
    if (in.byte() & 1) count %= 4096;
    const double epsilon = read_double(in), sensitivity = read_double(in);
    auto at = [&] {
      return "noisy_count(" + std::to_string(count) + ", " + std::to_string(epsilon) + ", " +
             std::to_string(sensitivity) + ")";
    };
    if (!(epsilon > 0)) {
      FUZZ_CHECK(fuzz::invalid_message([&] { dp::noisy_count(count, epsilon, sensitivity); }) ==
                     "noisy_count: epsilon must be > 0", at());
      continue;
    }
    const double scale = sensitivity / epsilon;
    if (!(scale > 0)) {
      FUZZ_CHECK(fuzz::invalid_message([&] { dp::noisy_count(count, epsilon, sensitivity); }) ==
                     "laplace_sample: scale must be > 0", at());
      continue;
    }
    const std::int64_t got = dp::noisy_count(count, epsilon, sensitivity);
    const fuzz::NoiseBounds b = fuzz::noise_bounds(count, scale);
    FUZZ_CHECK(got >= b.lo && got <= b.hi, at() + " gave " + std::to_string(got));
  }
  return 0;
}
