// The scan every word takes: where the run of A-Z a-z 0-9 _ (kTagChar)
// that starts at p[i] ends. Sixteen bytes at a time with SSE2 (every
// x86-64), whose ranges word_scan_test holds to kClass byte by byte; byte
// by byte elsewhere and for the last bytes. Reads only p[i, n).
#pragma once

#include <cstddef>

#include "dravik/internal/sql_bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravik::detail {

inline std::size_t tag_chars_end(const char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  // Unsigned ranges in signed compares: x - lo + 128 < hi - lo + 1 - 128.
  const __m128i letter_bias = _mm_set1_epi8(static_cast<char>(128 - 'a'));
  const __m128i letter_top = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i digit_bias = _mm_set1_epi8(static_cast<char>(128 - '0'));
  const __m128i digit_top = _mm_set1_epi8(static_cast<char>(-128 + 10));
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i underscore = _mm_set1_epi8('_');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i letter =
        _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(v, case_bit), letter_bias), letter_top);
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, digit_bias), digit_top);
    const __m128i tag = _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(v, underscore));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(tag)) & 0xffffu;
    if (other != 0) return i + static_cast<std::size_t>(__builtin_ctz(other));
  }
#endif
  while (i < n && has(p[i], kTagChar)) ++i;
  return i;
}

}  // namespace dravik::detail
