#include "dp/laplace_noise.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>

#include "dp/internal/os_random.h"

namespace dp {
namespace {

constexpr std::int64_t kMaxCount = std::numeric_limits<std::int64_t>::max();

// Unread OS bytes and their count side by side, so that wiping the memory
// empties the buffer: a zero count means "refill before the next draw".
struct NoiseBuffer {
  static constexpr std::size_t kBytes = 4096;
  std::size_t left;  // bytes not yet handed out, at the end of `bytes`
  unsigned char bytes[kBytes];
};

// A buffer on pages of its own that the kernel hands a forked child zeroed
// (Linux 4.14 and later): even a child made by a bare fork system call,
// which runs no pthread_atfork handler, then refills from the OS instead of
// replaying its parent's bytes. Also kept out of core dumps. Null when the
// kernel cannot do this; the mapping lives as long as the process.
NoiseBuffer* buffer_wiped_on_fork() {
#if defined(MADV_WIPEONFORK)
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return nullptr;
  const auto page_size = static_cast<std::size_t>(page);
  const std::size_t size = (sizeof(NoiseBuffer) + page_size - 1) / page_size * page_size;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (madvise(p, size, MADV_WIPEONFORK) != 0) {
    munmap(p, size);
    return nullptr;
  }
#if defined(MADV_DONTDUMP)
  madvise(p, size, MADV_DONTDUMP);  // best effort
#endif
  auto* buffer = ::new (p) NoiseBuffer;
  buffer->left = 0;
  return buffer;
#else
  return nullptr;
#endif
}

// A uniform random bit generator over the OS CSPRNG. A seeded Mersenne
// Twister would let anyone who sees a few noisy sizes of public tables
// recover the engine and strip the noise off every other table.
//
// A forked child must not hand out bytes its parent already handed out.
// Two guards: the buffer's pages are wiped in the child where the kernel
// can do that, and a pthread_atfork handler empties the buffer in children
// that fork() makes. Where neither is available, every draw reads the OS.
class OsRandom {
 public:
  using result_type = std::uint64_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() {
    return std::numeric_limits<result_type>::max();
  }

  // Reads nothing yet: the first draw fills the buffer, and a failure there
  // leaves it empty for the next draw to try again.
  OsRandom() : buf_(buffer_wiped_on_fork()) {
    const bool wiped = buf_ != nullptr;
    if (!wiped) buf_ = &own_;
    // The handler reaches the buffer through `live_`, not rng(): a fork
    // while this constructor still holds the static's guard would leave the
    // child waiting on a guard nobody releases.
    live_ = this;
    const bool handler = pthread_atfork(nullptr, nullptr, &OsRandom::empty_in_child) == 0;
    read_size_ = wiped || handler ? NoiseBuffer::kBytes : sizeof(result_type);
  }

  result_type operator()() {
    NoiseBuffer& b = *buf_;
    if (b.left == 0) refill();
    result_type out;
    std::memcpy(&out, b.bytes + (NoiseBuffer::kBytes - b.left), sizeof out);
    b.left -= sizeof out;
    return out;
  }

 private:
  void refill() {
    internal::os_random::fill(buf_->bytes + (NoiseBuffer::kBytes - read_size_), read_size_,
                              "laplace_sample");
    buf_->left = read_size_;
  }

  static void empty_in_child() {
    if (live_ != nullptr) live_->buf_->left = 0;
  }

  static inline OsRandom* live_ = nullptr;
  NoiseBuffer* buf_;
  std::size_t read_size_ = NoiseBuffer::kBytes;  // a multiple of sizeof(result_type)
  NoiseBuffer own_{};  // used only when the kernel cannot wipe a page on fork
};

OsRandom& rng() {
  static OsRandom gen;  // thread-safe one-time creation
  return gen;
}

// x rounded to the nearest integer, halves up, for 0 <= x < 2^64. Only
// x < 2^52 can have a fraction; std::round would cost as much as the
// logarithm here.
std::uint64_t round_half_up(double x) {
  if (!(x < 0x1p52)) return static_cast<std::uint64_t>(x);  // whole already
  const auto whole = static_cast<std::uint64_t>(x);          // toward zero, exact
  return whole + (x - static_cast<double>(whole) >= 0.5 ? 1 : 0);
}

// max(0, count + round(noise)) for noise >= 0, saturated at INT64_MAX, in
// integers: every count keeps its low bits, so the result is never below a
// count of 0 or more, also above 2^53. (For a negative sum the rounding
// direction of halves is moot: any sum below 0.5 gives 0.)
std::int64_t add_noise(std::int64_t count, double noise) {
  if (!(noise < 0x1p64)) return kMaxCount;  // also +inf; count >= -2^63
  const std::uint64_t r = round_half_up(noise);
  constexpr auto kMax = static_cast<std::uint64_t>(kMaxCount);
  if (count >= 0) {
    const auto c = static_cast<std::uint64_t>(count);
    return r > kMax - c ? kMaxCount : static_cast<std::int64_t>(c + r);
  }
  const std::uint64_t magnitude = static_cast<std::uint64_t>(-(count + 1)) + 1;  // up to 2^63
  if (r <= magnitude) return 0;
  const std::uint64_t sum = r - magnitude;
  return sum > kMax ? kMaxCount : static_cast<std::int64_t>(sum);
}

// Shared by both entry points so that noisy_count does not call the
// exported laplace_sample through the PLT.
double checked_sample(double scale) {
  if (!(scale > 0))  // NaN fails this too
    throw std::invalid_argument("laplace_sample: scale must be > 0");
  std::uniform_real_distribution<double> uniform(1e-10, 1.0);
  const double u = uniform(rng());
  return std::fabs(scale * std::log(1.0 - u));
}

}  // namespace

double laplace_sample(double scale) { return checked_sample(scale); }

std::int64_t noisy_count(std::int64_t true_count, double epsilon,
                         double sensitivity) {
  if (!(epsilon > 0)) throw std::invalid_argument("noisy_count: epsilon must be > 0");
  return add_noise(true_count, checked_sample(sensitivity / epsilon));
}

}  // namespace dp
