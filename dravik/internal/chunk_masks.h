// Classifies text 64 bytes at a time into bit masks, bit k for byte k, so
// that a scan can jump from one byte of interest to the next with a count
// of trailing zeros instead of reading every byte. Which bytes matter comes
// from a 256-entry class table built at compile time (ChunkTable); each
// path (AVX2 or SSSE3, chosen once at run time on x86, and a portable one)
// reads that table alone, and all give the same masks. Cost per chunk
// passed by find(): about 40 instructions with AVX2, 110 with SSSE3, 13
// a byte portably (byte by byte); classify() costs more, once per chunk
// that holds an event.
// No allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dravik::detail {

// A byte's classes: kStopClass bytes always matter, kListedClass letters
// only where they open a word, that is not right after a kWordClass byte,
// and the byte after them is a kFollowClass byte or lies past the chunk
// (a scan reads the second letter of the few words left); kWordCharClass
// bytes continue a word.
enum ChunkClass : std::uint8_t {
  kStopClass = 1,
  kListedClass = 2,
  kWordClass = 4,
  kWordCharClass = 8,
  kFollowClass = 16,
};

inline constexpr std::size_t kChunk = 64;
inline constexpr std::size_t kHalfChunk = 32;

struct ChunkTable {
  std::array<std::uint8_t, 256> cls{};  // ChunkClass bits
  // For the nibble look-up: bit h of rows[lo] says byte h * 16 + lo (h < 8)
  // is in the class. Bytes >= 0x80 are stops that may follow a listed
  // letter, and nothing else.
  std::array<std::uint8_t, 16> stop_rows{}, listed_rows{}, word_rows{}, word_char_rows{}, follow_rows{};
};

// Checks what the vector paths assume of bytes >= 0x80.
constexpr bool high_bytes_only_stop(const std::array<std::uint8_t, 256>& cls) {
  for (int c = 0x80; c < 256; ++c)
    if (cls[c] != (kStopClass | kFollowClass)) return false;
  return true;
}

constexpr ChunkTable chunk_table(const std::array<std::uint8_t, 256>& cls) {
  ChunkTable t;
  t.cls = cls;
  for (int lo = 0; lo < 16; ++lo)
    for (int h = 0; h < 8; ++h) {
      const std::uint8_t c = cls[h * 16 + lo];
      const auto bit = static_cast<std::uint8_t>(1u << h);
      if (c & kStopClass) t.stop_rows[lo] |= bit;
      if (c & kListedClass) t.listed_rows[lo] |= bit;
      if (c & kWordClass) t.word_rows[lo] |= bit;
      if (c & kWordCharClass) t.word_char_rows[lo] |= bit;
      if (c & kFollowClass) t.follow_rows[lo] |= bit;
    }
  return t;
}

// One chunk's bytes of interest, its events: every stop, and each listed
// letter that does not follow a word byte (`after_word` below: the byte
// before the chunk is one) and that a follow byte or the chunk's end comes
// after. Also all listed letters, for a scan that starts inside the chunk
// with no word before it, and the word bytes, which end a word in one step.
struct ChunkMasks {
  std::uint64_t events;
  std::uint64_t listed;
  std::uint64_t word_chars;
};

struct ChunkPath {
  // The masks of the 64 bytes at `p`.
  ChunkMasks (*classify)(const unsigned char* p, const ChunkTable& t, bool after_word);
  // The same of the 32 bytes at `p`, in the low bits (the last one's
  // follower lies past them), for the short end of a text: half the cost.
  ChunkMasks (*classify_half)(const unsigned char* p, const ChunkTable& t, bool after_word);
  // The first of the `count` chunks from `p` that may hold an event, or
  // count: follow bytes are not looked at, so its events may yet be none.
  std::size_t (*find)(const unsigned char* p, std::size_t count, const ChunkTable& t, bool after_word);
};

extern const ChunkPath kPortableChunks;
#if defined(__x86_64__) || defined(__i386__)
#define DRAVIK_CHUNK_X86 1
extern const ChunkPath kSsse3Chunks, kAvx2Chunks;  // only where the CPU has them
#endif

// The fastest path this machine runs, found on the first call.
const ChunkPath& chunk_path();

}  // namespace dravik::detail
