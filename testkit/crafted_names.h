// Names that all share one value of libstdc++'s std::hash<std::string_view>
// (64-bit), made by inverting the hash's block step instead of searching
// for whole names. Used by the C++ tests and by the benchmark of crafted
// against random names.
//
// That hash starts from h = seed ^ (length * kMul) and takes each 8-byte
// block m as h = (h ^ f(m)) * kMul, with f(m) = mix(m * kMul) * kMul and
// mix(v) = v ^ (v >> 47). Both steps can be undone (kMul is odd, so it has
// an inverse modulo 2^64, and mix is its own inverse). So for any state h,
// target t and first block b1, the one second block that leads from h to t
// is b2 = f^-1((t * kMul^-1) ^ step(h, b1)); about one b1 in 40,000 gives a
// b2 of usable bytes. Each 16-byte segment offers a few such pairs that all
// lead to the same state, and a name picks one pair per segment: k pairs
// per segment and s segments give k^s names of one hash.
//
// Bytes are printable ASCII other than A to Z, so that the estimator's case
// folding leaves the names as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace crafted {

constexpr std::uint64_t kMul = 0xc6a4a7935bd1e995ULL;
constexpr std::uint64_t kSeed = 0xc70f6907ULL;  // libstdc++'s seed for strings

inline std::uint64_t mix(std::uint64_t v) { return v ^ (v >> 47); }
inline std::uint64_t f(std::uint64_t m) { return mix(m * kMul) * kMul; }
inline std::uint64_t step(std::uint64_t h, std::uint64_t m) { return (h ^ f(m)) * kMul; }

inline std::uint64_t inverse_of_mul() {
  std::uint64_t x = kMul;  // right in 3 bits; Newton's step doubles that
  for (int i = 0; i < 5; ++i) x *= 2 - kMul * x;
  return x;
}
inline std::uint64_t f_inverse(std::uint64_t y) {
  static const std::uint64_t inv = inverse_of_mul();
  return mix(y * inv) * inv;
}

inline bool usable(unsigned char c) { return c >= 0x21 && c <= 0x7e && !(c >= 'A' && c <= 'Z'); }

inline bool usable_block(std::uint64_t block) {
  for (int i = 0; i < 8; ++i)
    if (!usable(static_cast<unsigned char>(block >> (8 * i)))) return false;
  return true;
}

// The 8 bytes that load as `block` (the hash reads blocks little-endian).
inline void append_block(std::string& s, std::uint64_t block) {
  for (int i = 0; i < 8; ++i) s += static_cast<char>(block >> (8 * i));
}

inline std::uint64_t random_block(std::mt19937_64& gen) {
  static const std::string alphabet = [] {
    std::string a;
    for (int c = 0; c < 256; ++c)
      if (usable(static_cast<unsigned char>(c))) a += static_cast<char>(c);
    return a;
  }();
  std::uint64_t block = 0;
  for (int i = 0; i < 8; ++i)
    block |= std::uint64_t{static_cast<unsigned char>(alphabet[gen() % alphabet.size()])} << (8 * i);
  return block;
}

// pairs^segments distinct names of 16 * segments bytes each, the same for
// the same arguments.
inline std::vector<std::string> names(int segments, int pairs, std::uint64_t seed = 20261218) {
  if (segments < 1 || pairs < 1) throw std::invalid_argument("crafted::names: nothing to make");
  std::mt19937_64 gen(seed);
  const std::uint64_t inv = inverse_of_mul();
  std::uint64_t h = kSeed ^ (16 * static_cast<std::uint64_t>(segments) * kMul);
  std::vector<std::vector<std::string>> choices(segments);
  for (auto& choice : choices) {
    const std::uint64_t a1 = random_block(gen), a2 = random_block(gen);
    const std::uint64_t target = step(step(h, a1), a2);
    while (static_cast<int>(choice.size()) < pairs) {
      const std::uint64_t b1 = choice.empty() ? a1 : random_block(gen);
      const std::uint64_t b2 = choice.empty() ? a2 : f_inverse((target * inv) ^ step(h, b1));
      if (!usable_block(b2)) continue;
      std::string part;
      append_block(part, b1);
      append_block(part, b2);
      bool fresh = true;
      for (const auto& p : choice) fresh = fresh && p != part;
      if (fresh) choice.push_back(std::move(part));
    }
    h = target;
  }
  std::vector<std::string> out(1);
  for (const auto& choice : choices) {
    std::vector<std::string> longer;
    longer.reserve(out.size() * choice.size());
    for (const auto& prefix : out)
      for (const auto& part : choice) longer.push_back(prefix + part);
    out = std::move(longer);
  }
  return out;
}

}  // namespace crafted
