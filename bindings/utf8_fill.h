// Strict UTF-8, measured and decoded into the storage of a new str without
// any Python call, so that both can run while the interpreter lock is let
// go. Strict as CPython's "utf-8" codec reads it: the well-formed sequences
// of Unicode (no overlong forms, no surrogates, nothing above U+10FFFF).
// Each function reads its input once, in linear time, and allocates nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace utf8_fill {

namespace detail {

inline constexpr std::uint64_t kHighBits = 0x8080808080808080u;

inline std::uint64_t load8(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Where the run of ASCII bytes from `i` ends.
inline std::size_t ascii_run_end(const unsigned char* p, std::size_t i, std::size_t n) {
  while (i + 8 <= n && (load8(p + i) & kHighBits) == 0) i += 8;
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// The length of the well-formed sequence that opens at p[i] (a byte from
// 0x80 on), or 0 when none does.
inline std::size_t sequence_length(const unsigned char* p, std::size_t i, std::size_t n) {
  const unsigned lead = p[i];
  auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
    return i + k < n && p[i + k] >= lo && p[i + k] <= hi;
  };
  if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
    const unsigned hi = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
    return in(1, lo, hi) && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned lo = lead == 0xF0 ? 0x90 : 0x80;  // no overlong form
    const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return in(1, lo, hi) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;  // a continuation byte, C0, C1 or F5 to FF
}

// The code point of the well-formed sequence of `length` bytes at p.
inline std::uint32_t code_point(const unsigned char* p, std::size_t length) {
  switch (length) {
    case 2: return (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    case 3: return (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    default: return (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
  }
}

}  // namespace detail

// True when every byte of `s` is below 0x80.
inline bool is_ascii(std::string_view s) {
  const unsigned char* p = detail::bytes_of(s);
  const std::size_t n = s.size();
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    seen |= detail::load8(p + i) | detail::load8(p + i + 8) | detail::load8(p + i + 16) |
            detail::load8(p + i + 24);
    if (seen & detail::kHighBits) return false;
  }
  for (; i + 8 <= n; i += 8) seen |= detail::load8(p + i);
  for (; i < n; ++i) seen |= p[i];
  return (seen & detail::kHighBits) == 0;
}

// What a str holding the text needs: its length in code points, and its
// largest code point (0x7F when there is none above it), which chooses the
// width of its storage.
struct Shape {
  std::size_t code_points = 0;
  std::uint32_t max_char = 0x7F;
};

// The shape of `s`, or nothing when `s` is not strict UTF-8.
inline std::optional<Shape> measure(std::string_view s) {
  const unsigned char* p = detail::bytes_of(s);
  const std::size_t n = s.size();
  Shape shape;
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      const std::size_t end = detail::ascii_run_end(p, i, n);
      shape.code_points += end - i;
      i = end;
      continue;
    }
    const std::size_t length = detail::sequence_length(p, i, n);
    if (length == 0) return std::nullopt;
    shape.max_char = std::max(shape.max_char, detail::code_point(p + i, length));
    ++shape.code_points;
    i += length;
  }
  return shape;
}

// Writes the code points of `s`, which measure() accepted, to `out`: as
// many as the shape counted, each as one Char (Py_UCS1, Py_UCS2 or
// Py_UCS4, as wide as the shape's max_char needs).
template <typename Char>
void decode(std::string_view s, Char* out) {
  const unsigned char* p = detail::bytes_of(s);
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      const std::size_t end = detail::ascii_run_end(p, i, n);
      out = std::copy(p + i, p + end, out);
      i = end;
      continue;
    }
    const std::size_t length = detail::sequence_length(p, i, n);
    if (length == 0) return;  // not reached for text that measure() accepted
    *out++ = static_cast<Char>(detail::code_point(p + i, length));
    i += length;
  }
}

}  // namespace utf8_fill
