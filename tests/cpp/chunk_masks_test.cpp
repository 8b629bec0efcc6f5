// The chunk masks of every path this machine runs against a byte-by-byte
// reading of the class table, and the tail check where words and stops
// straddle chunk edges or end a partial chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/internal/chunk_masks.h"
#include "dravik/internal/reason.h"
#include "dravik/internal/tail_check.h"

namespace {

using namespace dravik::detail;

// What each mask means, one byte at a time, over the `width` bytes at `p`;
// with `followers` false, the events find() looks for, which leave the
// follow class out.
ChunkMasks reference(const unsigned char* p, const ChunkTable& t, bool after_word,
                     bool followers = true, std::size_t width = kChunk) {
  ChunkMasks m{0, 0, 0};
  for (unsigned k = 0; k < width; ++k) {
    const std::uint8_t c = t.cls[p[k]];
    const bool word_before = k == 0 ? after_word : (t.cls[p[k - 1]] & kWordClass) != 0;
    const bool followed = !followers || k + 1 == width || (t.cls[p[k + 1]] & kFollowClass) != 0;
    const std::uint64_t bit = std::uint64_t{1} << k;
    if ((c & kStopClass) || ((c & kListedClass) && !word_before && followed)) m.events |= bit;
    if (c & kListedClass) m.listed |= bit;
    if (c & kWordCharClass) m.word_chars |= bit;
  }
  return m;
}

std::vector<std::pair<const char*, const ChunkPath*>> paths() {
  std::vector<std::pair<const char*, const ChunkPath*>> out{{"portable", &kPortableChunks}};
#if DRAVIK_CHUNK_X86
  if (__builtin_cpu_supports("ssse3")) out.emplace_back("ssse3", &kSsse3Chunks);
  if (__builtin_cpu_supports("avx2")) out.emplace_back("avx2", &kAvx2Chunks);
#endif
  return out;
}

// A random table of the shape the paths take: bytes >= 0x80 are stops that
// may follow a listed letter, and nothing else.
ChunkTable random_table(std::mt19937_64& rng) {
  std::array<std::uint8_t, 256> cls{};
  for (int c = 0; c < 256; ++c)
    cls[c] = static_cast<std::uint8_t>(c >= 0x80 ? std::uint64_t{kStopClass | kFollowClass} : rng() % 32);
  cls['a'] = 0;
  cls['b'] = cls['c'] = kWordClass;
  return chunk_table(cls);
}

TEST(ChunkMasks, EveryPathMatchesTheTableByteByByte) {
  std::mt19937_64 rng(7);
  for (int table_round = 0; table_round < 40; ++table_round) {
    const ChunkTable t = random_table(rng);
    // Chunks of all bytes, and of a few bytes so that runs and neighbours repeat.
    for (int round = 0; round < 200; ++round) {
      unsigned char chunk[kChunk * 3];
      if (round % 3 == 0) {
        for (unsigned char& b : chunk) b = static_cast<unsigned char>(rng());
      } else {
        // A word byte or a byte of no class, so that most chunks hold no
        // event, with a few other bytes.
        const unsigned char quiet[] = {'a', 'b', 'c'};  // classes 0, kWordClass
        for (unsigned char& b : chunk) b = quiet[round % 3 == 1 ? 0 : rng() % 3];
        for (int k = static_cast<int>(rng() % 4); k > 0; --k) chunk[rng() % sizeof chunk] = static_cast<unsigned char>(rng());
      }
      for (const auto& [name, path] : paths()) {
        for (bool after_word : {false, true}) {
          for (const std::size_t width : {kChunk, kHalfChunk}) {
            const ChunkMasks want = reference(chunk, t, after_word, true, width);
            const ChunkMasks got = (width == kChunk ? path->classify : path->classify_half)(chunk, t, after_word);
            ASSERT_EQ(got.events, want.events) << name << ' ' << width;
            ASSERT_EQ(got.listed, want.listed) << name << ' ' << width;
            ASSERT_EQ(got.word_chars, want.word_chars) << name << ' ' << width;
          }
        }
        // find() stops at the first chunk with events, carrying the word
        // byte before each, and leaving followers out.
        for (bool after_word : {false, true}) {
          std::size_t first = 3;
          for (std::size_t k = 0; k < 3 && first == 3; ++k) {
            const bool after = k == 0 ? after_word : (t.cls[chunk[k * kChunk - 1]] & kWordClass) != 0;
            if (reference(chunk + k * kChunk, t, after, false).events != 0) first = k;
          }
          ASSERT_EQ(path->find(chunk, 3, t, after_word), first) << name;
        }
      }
    }
  }
}

TEST(ChunkMasks, FindCarriesTheWordAcrossChunks) {
  // Listed 'u' only: one after a word byte of the chunk before is inside the word.
  std::array<std::uint8_t, 256> cls{};
  for (int c = 0x80; c < 256; ++c) cls[c] = kStopClass | kFollowClass;
  cls['x'] = kWordClass | kWordCharClass;
  cls['u'] = kListedClass | kWordClass | kWordCharClass;
  const ChunkTable t = chunk_table(cls);
  for (std::size_t edge : {kChunk, 2 * kChunk}) {
    for (char before : {'x', ' '}) {
      std::string text(3 * kChunk, ' ');
      text[edge - 1] = before;
      text[edge] = 'u';
      const std::size_t want = before == 'x' ? 3 : edge / kChunk;
      for (const auto& [name, path] : paths())
        EXPECT_EQ(path->find(reinterpret_cast<const unsigned char*>(text.data()), 3, t, false), want)
            << name << " edge " << edge << " before '" << before << "'";
    }
  }
}

// The tail check with the same token at every offset across the first
// two chunk edges, after blanks and glued to a word.
TEST(TailCheck, TokensAtChunkEdges) {
  struct Case {
    const char* text;
    bool distinct;
    Reason want;
  };
  const Case cases[] = {
      {" union select 1", false, Reason::kSetOperator},
      {" UNION", false, Reason::kSetOperator},
      {" reunion x", false, Reason::kNone},
      {" 1union", false, Reason::kSetOperator},
      {" users, 1uo, ix union", false, Reason::kSetOperator},
      {" x_union", false, Reason::kNone},
      {" 'union' x", false, Reason::kNone},
      {" (select 1 union select 2)", false, Reason::kNone},
      {" order by 1", false, Reason::kOrdinal},
      {" order by a, 2", false, Reason::kOrdinal},
      {" order by $1", false, Reason::kParameter},
      {" limit 1", true, Reason::kDistinctLimit},
      {" limit 1", false, Reason::kNone},
      {" into t", false, Reason::kInto},
      {" id = $1 and b", false, Reason::kNone},
      // Letters of a listed word's first that end a word, and what is glued to one.
      {" u i.e union", false, Reason::kSetOperator},
      {" s.b by 1", false, Reason::kOrdinal},
      {" i$1", false, Reason::kNone},
      {" e-- c\n", false, Reason::kNone},
      {" u--c", false, Reason::kComment},
      {" 'unclosed", false, Reason::kQuote},
      // Strings the skim passes by itself, and those it hands over.
      {" 'it''s union' x", false, Reason::kNone},
      {" 'a string past its sixteenth byte, union' \"q\"union", false, Reason::kSetOperator},
      {" 'a\\b' x", false, Reason::kQuote},
      {" 'x' 'it''s", false, Reason::kQuote},
      {" e'x' x", false, Reason::kNone},
      {" q'x'", false, Reason::kQuote},
      {" order by 'x'", false, Reason::kOrdinal},
      {" \x01", false, Reason::kUnknownByte},
      {" \v", false, Reason::kWhitespace},
      {" -- c\n", false, Reason::kNone},
  };
  for (const Case& c : cases) {
    for (std::size_t lead = 0; lead < 2 * kChunk + 4; ++lead) {
      for (char fill : {' ', '('}) {
        // '(' fills: the token stands in parentheses, which only a set
        // operator minds.
        if (fill == '(' && c.want == Reason::kSetOperator) continue;
        const std::string tail = std::string(lead, fill) + c.text;
        EXPECT_EQ(check_tail(tail, c.distinct, false), c.want)
            << reason_name(c.want) << " at " << lead << " after '" << fill << "': " << c.text;
        // With text before it that the masks may read: bytes that would
        // refuse, were they looked at.
        const std::string text = std::string(kChunk, '\'') + tail;
        EXPECT_EQ(check_tail(std::string_view(text).substr(kChunk), c.distinct, false, kChunk), c.want)
            << reason_name(c.want) << " at " << lead << " after '" << fill
            << "', text before: " << c.text;
      }
    }
  }
  // Glued to the word before it, across an edge, a listed word is part of it.
  for (std::size_t lead = 1; lead < 2 * kChunk + 4; ++lead) {
    std::string tail(lead, 'x');
    tail += "union x";
    EXPECT_EQ(check_tail(tail, false, false), Reason::kNone) << lead;
  }
}

}  // namespace
