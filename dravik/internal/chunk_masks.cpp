/*
 * Turns blocks of 64 or 32 bytes into event masks, and passes over chunks that hold nothing of
 * interest, in interchangeable ways. chunk_path() picks one set of functions for the process; find
 * then skips quiet chunks and classify gives the exact masks of the chunk where it stopped. The
 * classifiers gather one mask per class and leave the word-boundary rules to combine. Calls share
 * no state except after_word, which the caller must supply for the byte before p, or a word split
 * between two chunks is taken for a new one.
 */
#include "dravik/internal/chunk_masks.h"

#if DRAVIK_CHUNK_X86
#include <immintrin.h>
#endif

namespace dravik::detail {
namespace {

// A listed letter right after a word byte is inside that word; one that a
// byte outside the follow class comes after opens no listed word. The last
// byte's follower lies past the W bytes classified; bits from W on are
// cleared.
template <unsigned W>
ChunkMasks combine(std::uint64_t stop, std::uint64_t listed, std::uint64_t word,
                   std::uint64_t word_chars, std::uint64_t follow, bool after_word) {
  // A shift by 64 is undefined in C++, so the full width gets its own case. The mask matters for W
  // = 32, where the complemented masks of the vector paths arrive with ones in bits 32 to 63.
  constexpr std::uint64_t kAll = W == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << W) - 1;
  const std::uint64_t after = word << 1 | static_cast<std::uint64_t>(after_word);
  // Bit k says that byte k + 1 may follow; the top bit is forced on, so a listed letter in the
  // last byte stays an event.
  const std::uint64_t followed = follow >> 1 | std::uint64_t{1} << (W - 1);
  // Take a blank of no class, then two letters that are listed, word and follow bytes, then
  // blanks: listed is 0b110, after is 0b1100 and the low bits of followed are 0b011, so only bit 1
  // is an event.
  return {(stop | (listed & ~after & followed)) & kAll, listed & kAll, word_chars & kAll};
}

template <unsigned W>
ChunkMasks classify_portable(const unsigned char* p, const ChunkTable& t, bool after_word) {
  std::uint64_t stop = 0, listed = 0, word = 0, word_chars = 0, follow = 0;
  for (unsigned k = 0; k < W; ++k) {
    // The shifts below repeat the bit positions of ChunkClass, from 1 for a stop to 16 for a
    // follow byte, and must change with them.
    const std::uint64_t c = t.cls[p[k]];
    stop |= (c & 1) << k;
    listed |= (c >> 1 & 1) << k;
    word |= (c >> 2 & 1) << k;
    word_chars |= (c >> 3 & 1) << k;
    follow |= (c >> 4 & 1) << k;
  }
  return combine<W>(stop, listed, word, word_chars, follow, after_word);
}

// Byte by byte, stopping at the first event.
std::size_t find_portable(const unsigned char* p, std::size_t count, const ChunkTable& t,
                          bool after_word) {
  // The classes that count for the next byte: a listed letter is left out while the byte before it
  // is a word byte.
  unsigned looked = after_word ? kStopClass : kStopClass | kListedClass;
  for (std::size_t k = 0; k < count * kChunk; ++k) {
    const unsigned c = t.cls[p[k]];
    if (c & looked) return k / kChunk;
    looked = c & kWordClass ? kStopClass : kStopClass | kListedClass;
  }
  return count;
}

#if DRAVIK_CHUNK_X86
// The nibble look-up: pshufb by the byte itself picks rows[low nibble]
// (0 for bytes >= 0x80), pshufb by the high nibble picks that row's bit
// (0 for rows >= 8); a byte is in the class where the two share a bit.

__m128i load16(const std::array<std::uint8_t, 16>& a) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data()));
}

// The bits of the bytes not in the class.
__attribute__((target("ssse3"))) std::uint64_t outside(__m128i rows, __m128i v, __m128i bit) {
  // For 0x61 the row is rows[1] and the bit is 1 << 6. A byte from 0x80 up picks 0 and so counts
  // as outside the class, which the callers correct where it matters.
  const __m128i in = _mm_and_si128(_mm_shuffle_epi8(rows, v), bit);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(in, _mm_setzero_si128())));
}
__attribute__((target("avx2"))) std::uint64_t outside(__m256i rows, __m256i v, __m256i bit) {
  const __m256i in = _mm256_and_si256(_mm256_shuffle_epi8(rows, v), bit);
  // The cast to 32 unsigned bits keeps a set bit 31 from being sign-extended over the upper half
  // of the result.
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(in, _mm256_setzero_si256())));
}

struct Rows128 {
  __m128i stop, listed, word, word_char, follow, bit, low4;
};
__attribute__((target("ssse3"))) Rows128 rows128(const ChunkTable& t) {
  return {load16(t.stop_rows), load16(t.listed_rows), load16(t.word_rows), load16(t.word_char_rows),
          load16(t.follow_rows), _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0),
          _mm_set1_epi8(0x0f)};
}

struct Rows256 {
  __m256i stop, listed, word, word_char, follow, bit, low4;
};
__attribute__((target("avx2"))) Rows256 rows256(const ChunkTable& t) {
  // The AVX2 shuffle looks up within each 128-bit lane, so both lanes need a full copy of each
  // table.
  const Rows128 r = rows128(t);
  return {_mm256_broadcastsi128_si256(r.stop),   _mm256_broadcastsi128_si256(r.listed),
          _mm256_broadcastsi128_si256(r.word),   _mm256_broadcastsi128_si256(r.word_char),
          _mm256_broadcastsi128_si256(r.follow), _mm256_broadcastsi128_si256(r.bit),
          _mm256_set1_epi8(0x0f)};
}

template <unsigned W>
__attribute__((target("ssse3"))) ChunkMasks classify_ssse3(const unsigned char* p, const ChunkTable& t,
                                                           bool after_word) {
  const Rows128 r = rows128(t);
  std::uint64_t not_stop = 0, not_listed = 0, not_word = 0, not_word_char = 0, not_follow = 0, high = 0;
  for (unsigned k = 0; k < W; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    // There is no shift by single bytes, so the 16-bit shift drags in bits of the neighbouring
    // byte, and low4 clears them.
    const __m128i bit = _mm_shuffle_epi8(r.bit, _mm_and_si128(_mm_srli_epi16(v, 4), r.low4));
    not_stop |= outside(r.stop, v, bit) << k;
    not_listed |= outside(r.listed, v, bit) << k;
    not_word |= outside(r.word, v, bit) << k;
    not_word_char |= outside(r.word_char, v, bit) << k;
    not_follow |= outside(r.follow, v, bit) << k;
    high |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(v))} << k;
  }
  // High bytes came out as outside, so high puts them back as stops and follow bytes; they belong
  // to no other class, the condition high_bytes_only_stop tests.
  return combine<W>(~not_stop | high, ~not_listed, ~not_word, ~not_word_char, ~not_follow | high,
                    after_word);
}

template <unsigned W>
__attribute__((target("avx2"))) ChunkMasks classify_avx2(const unsigned char* p, const ChunkTable& t,
                                                         bool after_word) {
  const Rows256 r = rows256(t);
  std::uint64_t not_stop = 0, not_listed = 0, not_word = 0, not_word_char = 0, not_follow = 0, high = 0;
  for (unsigned k = 0; k < W; k += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
    const __m256i bit = _mm256_shuffle_epi8(r.bit, _mm256_and_si256(_mm256_srli_epi16(v, 4), r.low4));
    not_stop |= outside(r.stop, v, bit) << k;
    not_listed |= outside(r.listed, v, bit) << k;
    not_word |= outside(r.word, v, bit) << k;
    not_word_char |= outside(r.word_char, v, bit) << k;
    not_follow |= outside(r.follow, v, bit) << k;
    high |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v))} << k;
  }
  return combine<W>(~not_stop | high, ~not_listed, ~not_word, ~not_word_char, ~not_follow | high,
                    after_word);
}

// find() keeps the events as byte vectors and tests whole chunks at once:
// nonzero bytes are stops and listed letters whose previous byte (the
// vector `not_word` shifted by one) is no word byte.
__attribute__((target("ssse3"))) std::size_t find_ssse3(const unsigned char* p, std::size_t count,
                                                        const ChunkTable& t, bool after_word) {
  const Rows128 r = rows128(t);
  const __m128i zero = _mm_setzero_si128();
  // Only byte 15 is read, as the verdict on the byte before p.
  __m128i not_word_before = _mm_set1_epi8(after_word ? 0 : -1);
  for (std::size_t k = 0; k < count; ++k, p += kChunk) {
    __m128i any = zero;
    for (unsigned b = 0; b < kChunk; b += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + b));
      const __m128i bit = _mm_shuffle_epi8(r.bit, _mm_and_si128(_mm_srli_epi16(v, 4), r.low4));
      // As signed values, bytes from 0x80 up are below zero, which makes them stops although the
      // table look-up gives 0.
      const __m128i stop = _mm_or_si128(_mm_and_si128(_mm_shuffle_epi8(r.stop, v), bit), _mm_cmplt_epi8(v, zero));
      const __m128i listed = _mm_and_si128(_mm_shuffle_epi8(r.listed, v), bit);
      const __m128i not_word = _mm_cmpeq_epi8(_mm_and_si128(_mm_shuffle_epi8(r.word, v), bit), zero);
      const __m128i starts = _mm_and_si128(listed, _mm_alignr_epi8(not_word, not_word_before, 15));
      any = _mm_or_si128(any, _mm_or_si128(stop, starts));
      // Kept across both loops, so the last byte of one chunk decides whether a listed letter
      // opening the next one starts a word.
      not_word_before = not_word;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) != 0xffff) return k;
  }
  return count;
}

__attribute__((target("avx2"))) std::size_t find_avx2(const unsigned char* p, std::size_t count,
                                                      const ChunkTable& t, bool after_word) {
  const Rows256 r = rows256(t);
  const __m256i zero = _mm256_setzero_si256();
  __m256i not_word_before = _mm256_set1_epi8(after_word ? 0 : -1);
  for (std::size_t k = 0; k < count; ++k, p += kChunk) {
    __m256i any = zero;
    for (unsigned b = 0; b < kChunk; b += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + b));
      const __m256i bit = _mm256_shuffle_epi8(r.bit, _mm256_and_si256(_mm256_srli_epi16(v, 4), r.low4));
      const __m256i stop =
          _mm256_or_si256(_mm256_and_si256(_mm256_shuffle_epi8(r.stop, v), bit), _mm256_cmpgt_epi8(zero, v));
      const __m256i listed = _mm256_and_si256(_mm256_shuffle_epi8(r.listed, v), bit);
      const __m256i not_word = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(r.word, v), bit), zero);
      // Byte j of `before` is byte j - 1 of the text: lanes cross.
      const __m256i before =
          _mm256_alignr_epi8(not_word, _mm256_permute2x128_si256(not_word_before, not_word, 0x21), 15);
      any = _mm256_or_si256(any, _mm256_or_si256(stop, _mm256_and_si256(listed, before)));
      not_word_before = not_word;
    }
    if (!_mm256_testz_si256(any, any)) return k;
  }
  return count;
}
#endif

}  // namespace

const ChunkPath kPortableChunks{classify_portable<kChunk>, classify_portable<kHalfChunk>, find_portable};
#if DRAVIK_CHUNK_X86
const ChunkPath kSsse3Chunks{classify_ssse3<kChunk>, classify_ssse3<kHalfChunk>, find_ssse3};
const ChunkPath kAvx2Chunks{classify_avx2<kChunk>, classify_avx2<kHalfChunk>, find_avx2};
#endif

const ChunkPath& chunk_path() {
  static const ChunkPath& chosen = []() -> const ChunkPath& {
#if DRAVIK_CHUNK_X86
    // Sets up the data the checks below read, in case the first call comes from a static
    // constructor that runs before the runtime's own set-up.
    __builtin_cpu_init();
    // The wider path is asked for first, since a CPU with AVX2 also has SSSE3 and would otherwise
    // get the slower one.
    if (__builtin_cpu_supports("avx2")) return kAvx2Chunks;
    if (__builtin_cpu_supports("ssse3")) return kSsse3Chunks;
#endif
    return kPortableChunks;
  }();
  return chosen;
}

}  // namespace dravik::detail
