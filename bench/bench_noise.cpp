// Cost of one noise sample: dp::laplace_sample (OS CSPRNG through a buffer)
// against the reference it replaced, a std::mt19937_64 seeded once with one
// 32-bit value from std::random_device and drawn through the same
// distribution and logarithm. Prints ns per sample for both and their ratio
// (target: at most 2).
//
// Usage: bench_noise [--samples N] [--repeat R] [--json PATH]
// JSON written with --json:
//   {"benchmark": "noise_sample", "samples": N, "repeat": R,
//    "secure_ns": <best ns per dp::laplace_sample>,
//    "mt19937_64_ns": <best ns per reference sample>,
//    "ratio": secure_ns / mt19937_64_ns, "target_max": 2.0, "met": <bool>}
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "dp/laplace_noise.h"

namespace {

std::mt19937_64& reference_engine() {
  static std::mt19937_64 gen = [] {
    std::random_device device;
    return std::mt19937_64(device());  // one 32-bit value, zero-extended
  }();
  return gen;
}

// Out of line like the library call it stands against.
[[gnu::noinline]] double reference_sample(double scale) {
  std::uniform_real_distribution<double> uniform(1e-10, 1.0);
  const double u = uniform(reference_engine());
  return std::fabs(scale * std::log(1.0 - u));
}

struct Timing {
  double secure_ns = 1e300;
  double reference_ns = 1e300;
};

template <typename Sample>
double ns_per_sample(Sample sample, long samples, double& sink) {
  double sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < samples; ++i) sum += sample(1.0);
  const auto stop = std::chrono::steady_clock::now();
  sink += sum;
  return std::chrono::duration<double, std::nano>(stop - start).count() / samples;
}

// Alternates the two so that drifting machine load hits both alike; keeps
// the best of each.
Timing measure(long samples, int repeat, double& sink) {
  Timing t;
  for (int r = 0; r < repeat; ++r) {
    t.reference_ns = std::min(t.reference_ns, ns_per_sample(reference_sample, samples, sink));
    t.secure_ns = std::min(t.secure_ns, ns_per_sample(dp::laplace_sample, samples, sink));
  }
  return t;
}

void usage() {
  std::fprintf(stderr, "usage: bench_noise [--samples N] [--repeat R] [--json PATH]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  long samples = 5'000'000;
  int repeat = 7;
  const char* json_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) usage();
    if (std::strcmp(argv[i], "--samples") == 0) {
      samples = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--repeat") == 0) {
      repeat = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--json") == 0) {
      json_path = argv[++i];
    } else {
      usage();
    }
  }
  if (samples <= 0 || repeat <= 0) usage();

  double sink = 0;
  // Warm both up: create the engines and fault in the buffer.
  sink += dp::laplace_sample(1.0) + reference_sample(1.0);
  const Timing t = measure(samples, repeat, sink);
  const double mt = t.reference_ns;
  const double secure = t.secure_ns;
  const double ratio = secure / mt;
  const bool met = ratio <= 2.0;

  std::printf("noise sample, best of %d x %ld samples\n", repeat, samples);
  std::printf("  mt19937_64 reference  %7.2f ns\n", mt);
  std::printf("  dp::laplace_sample    %7.2f ns\n", secure);
  std::printf("  ratio %.2fx (target <= 2.00x): %s\n", ratio, met ? "met" : "MISSED");
  std::fprintf(stderr, "(checksum %g)\n", sink);

  if (json_path != nullptr) {
    FILE* out = std::fopen(json_path, "w");
    if (out == nullptr) {
      std::perror(json_path);
      return 1;
    }
    std::fprintf(out,
                 "{\"benchmark\": \"noise_sample\", \"samples\": %ld, \"repeat\": %d, "
                 "\"secure_ns\": %.4f, \"mt19937_64_ns\": %.4f, \"ratio\": %.4f, "
                 "\"target_max\": 2.0, \"met\": %s}\n",
                 samples, repeat, secure, mt, ratio, met ? "true" : "false");
    std::fclose(out);
  }
  return 0;
}
