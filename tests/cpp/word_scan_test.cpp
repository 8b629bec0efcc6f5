// The vector scan of a word must stop exactly where the byte table says a
// word ends: every byte value, at every place of a 16-byte block and
// across the blocks' edges and the text's end.
#include <gtest/gtest.h>

#include <string>

#include "dravik/internal/word_scan.h"

namespace dravik::detail {
namespace {

std::size_t reference_end(const std::string& s, std::size_t i) {
  while (i < s.size() && has(s[i], kTagChar)) ++i;
  return i;
}

TEST(WordScan, StopsWhereTheByteTableEndsAWord) {
  for (int c = 0; c < 256; ++c)
    for (std::size_t at = 0; at < 40; ++at)
      for (std::size_t start : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
        if (start > at) continue;
        std::string s(at, 'a');
        if (at > 0) s[0] = 'Z';
        if (at > 3) s[at - 1] = '9', s[at - 2] = '_';
        s += static_cast<char>(c);
        s += "bc_d";
        ASSERT_EQ(tag_chars_end(s.data(), start, s.size()), reference_end(s, start))
            << "byte " << c << " at " << at << " from " << start;
        // The same word cut off at the byte: the scan stops at the end.
        ASSERT_EQ(tag_chars_end(s.data(), start, at), at);
      }
}

}  // namespace
}  // namespace dravik::detail
