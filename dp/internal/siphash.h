// SipHash-c-d (Aumasson and Bernstein, 2012) with a 64-bit result: a keyed
// hash whose values nobody without the 128-bit key can predict, so nobody
// can craft many inputs that share one value. The round counts are template
// parameters: the name map uses SipHash-1-3 (what CPython hashes str with),
// and the tests check the same code as SipHash-2-4 against the reference
// vectors. Cost: c rounds per 8 bytes of input plus c + d rounds to finish.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dp::internal {

struct SipKey {
  std::uint64_t k0 = 0;  // key bytes 0..7, little-endian
  std::uint64_t k1 = 0;  // key bytes 8..15, little-endian
};

inline std::uint64_t load_le64(const unsigned char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

template <int C, int D>
std::uint64_t siphash(const SipKey& key, const void* data, std::size_t len) noexcept {
  std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = key.k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = key.k1 ^ 0x7465646279746573ULL;
  auto rounds = [&](int n) {
    for (int r = 0; r < n; ++r) {
      v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
      v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
      v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
      v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    }
  };
  auto compress = [&](std::uint64_t m) {
    v3 ^= m;
    rounds(C);
    v0 ^= m;
  };

  const auto* p = static_cast<const unsigned char*>(data);
  const unsigned char* const end = p + (len & ~std::size_t{7});
  for (; p != end; p += 8) compress(load_le64(p));
  // The last block: the remaining 0..7 bytes, and the length's low byte on top.
  std::uint64_t last = static_cast<std::uint64_t>(len) << 56;
  for (std::size_t i = 0; i < (len & 7); ++i) last |= std::uint64_t{p[i]} << (8 * i);
  compress(last);

  v2 ^= 0xff;
  rounds(D);
  return v0 ^ v1 ^ v2 ^ v3;
}

inline std::uint64_t siphash13(const SipKey& key, const void* data, std::size_t len) noexcept {
  return siphash<1, 3>(key, data, len);
}

}  // namespace dp::internal
