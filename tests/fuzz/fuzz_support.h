// Shared by the fuzz harnesses: a reader that turns the fuzzer's bytes into
// choices, and a check that aborts with a message (libFuzzer saves the input
// that triggered it; the replay driver reports the file).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* what,
                              const std::string& detail) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
  std::abort();
}

#define FUZZ_CHECK(cond, detail)                                   \
  do {                                                             \
    if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, #cond, (detail)); \
  } while (0)

// Printable form of a byte string for failure messages.
inline std::string show(std::string_view s, std::size_t limit = 400) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size() && i < limit; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  if (s.size() > limit) out += "...";
  return out + "\"";
}

// Consumes the input front to back; once it runs dry every read gives 0, so
// any byte string is a valid program for a harness.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  template <typename T>
  T raw() {
    static_assert(sizeof(T) <= sizeof(std::uint64_t));
    // Assembled in an integer: GCC 12 misreads a byte-array loop here as an
    // overflow (-Wstringop-overflow).
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) bits |= std::uint64_t{byte()} << (8 * i);
    T v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  // A value in [0, n), n >= 1.
  std::size_t below(std::size_t n) { return n <= 256 ? byte() % n : raw<std::uint32_t>() % n; }

  std::string bytes(std::size_t max_len) {
    const std::size_t len = below(max_len + 1);
    std::string s;
    for (std::size_t i = 0; i < len; ++i) s += static_cast<char>(byte());
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The message of the std::invalid_argument that op() throws, or
// "(no exception)".
template <typename F>
std::string invalid_message(F&& op) {
  try {
    op();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(no exception)";
}

// What noisy_count may return for a true count at the given noise scale:
// from the count (0 for a negative one) to the count plus the largest
// sample, clamped to [0, INT64_MAX]. The largest sample is
// -ln(1e-16-ish) * scale < 37 * scale.
struct NoiseBounds {
  std::int64_t lo, hi;
};
inline NoiseBounds noise_bounds(std::int64_t true_count, double scale) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  NoiseBounds b{true_count < 0 ? 0 : true_count, kMax};
  const double extra = std::ceil(37.0 * scale) + 1.0;
  std::int64_t top;
  if (extra < 9223372036854775808.0 &&
      !__builtin_add_overflow(true_count, static_cast<std::int64_t>(extra), &top))
    b.hi = top < 0 ? 0 : top;
  return b;
}

}  // namespace fuzz
