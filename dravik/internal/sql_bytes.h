// Byte classes and case-folded matching shared by the sorter's token stream and search. The
// sorter works on raw bytes: only A-Z fold, and nothing depends on the
// process locale.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dravik::detail {

enum ByteClass : std::uint8_t {
  kSpace = 1,     // HT LF VT FF CR SP: what \s matches
  kLineEnd = 2,   // LF CR: what the list may not contain
  kTrim = 4,      // HT LF CR SP: trimmed off items (VT and FF stay)
  kIdent = 8,     // A-Z a-z 0-9 _ $ and every byte >= 0x80
  kTagStart = 16, // A-Z a-z _: first byte of a dollar-quote tag
  kTagChar = 32,  // A-Z a-z 0-9 _
};

inline constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c : {'\t', '\n', '\v', '\f', '\r', ' '}) t[c] |= kSpace;
  for (int c : {'\n', '\r'}) t[c] |= kLineEnd;
  for (int c : {'\t', '\n', '\r', ' '}) t[c] |= kTrim;
  for (int c = 0; c < 256; ++c) {
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    if (upper || lower || digit || c == '_' || c == '$' || c >= 0x80) t[c] |= kIdent;
    if (upper || lower || c == '_') t[c] |= kTagStart;
    if (upper || lower || digit || c == '_') t[c] |= kTagChar;
  }
  return t;
}();

inline bool has(char c, std::uint8_t cls) {
  return (kClass[static_cast<unsigned char>(c)] & cls) != 0;
}
inline bool is_space(char c) { return has(c, kSpace); }
inline bool is_line_end(char c) { return has(c, kLineEnd); }
inline bool is_trim(char c) { return has(c, kTrim); }

inline bool is_ident(char c) { return has(c, kIdent); }

constexpr char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// `w` equals `lower` (a lower-case keyword) up to the case of A-Z.
constexpr bool equals_folded(std::string_view w, std::string_view lower) {
  if (w.size() != lower.size()) return false;
  for (std::size_t i = 0; i < w.size(); ++i)
    if (fold(w[i]) != lower[i]) return false;
  return true;
}

// The bits in which the sizeof(W) bytes at `p`, A-Z folded, differ from
// the letters at `lower`.
template <class W>
inline W folded_diff(const char* p, const char* lower) {
  W have, want;
  std::memcpy(&have, p, sizeof have);
  std::memcpy(&want, lower, sizeof want);
  return static_cast<W>((have | static_cast<W>(0x2020202020202020ull)) ^ want);
}

// The letters-only keyword `lower` (at most 8 bytes) stands at `p`, up to
// case. Reading it a word at a time works because c | 0x20 folds exactly
// A-Z onto a-z and maps no other byte onto a letter; two overlapping words
// of a size that fits stay in registers.
template <std::size_t N>
inline bool letters_at(const char* p, const char (&lower)[N]) {
  constexpr std::size_t n = N - 1;
  static_assert(n >= 1 && n <= 8);
  if constexpr (n == 8) {
    return folded_diff<std::uint64_t>(p, lower) == 0;
  } else if constexpr (n >= 4) {
    return (folded_diff<std::uint32_t>(p, lower) |
            folded_diff<std::uint32_t>(p + n - 4, lower + n - 4)) == 0;
  } else if constexpr (n >= 2) {
    return (folded_diff<std::uint16_t>(p, lower) |
            folded_diff<std::uint16_t>(p + n - 2, lower + n - 2)) == 0;
  } else {
    return folded_diff<std::uint8_t>(p, lower) == 0;
  }
}

// `s` holds `lower` at `i`, up to case.
inline bool starts_folded(std::string_view s, std::size_t i, std::string_view lower) {
  return i <= s.size() && s.size() - i >= lower.size() &&
         equals_folded(s.substr(i, lower.size()), lower);
}

// Eight bytes at a time: the high bit of each zero byte of `x`, exact up
// to the first (lowest) one, which is all a search needs; bytes above a
// zero may be marked too.
inline std::uint64_t zero_bytes(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  return (x - kOnes) & ~x & kHigh;
}

// The position of the first of the 8 bytes at `p` that is `a` or `b`, or 8.
inline std::size_t first_of_two(const char* p, char a, char b) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  const std::uint64_t hits = zero_bytes(x ^ (kOnes * static_cast<unsigned char>(a))) |
                             zero_bytes(x ^ (kOnes * static_cast<unsigned char>(b)));
  return hits == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(hits)) / 8;
}

// Per first byte, either case, bit L set when one of the listed words
// (lower case, each opening with a letter, under 32 bytes) opens with that
// letter and has L bytes: one look-up passes most other words by before any
// comparison.
using WordLengths = std::array<std::uint32_t, 256>;

template <std::size_t... N>
constexpr WordLengths word_lengths(const std::string_view (&... lists)[N]) {
  WordLengths t{};
  auto add = [&](std::string_view w) {
    const auto c = static_cast<unsigned char>(w[0]);
    t[c] = t[c - 32] = t[c] | std::uint32_t{1} << w.size();
  };
  (..., [&] { for (std::string_view w : lists) add(w); }());
  return t;
}

// Some listed word has the first byte of `w` and its `len` bytes.
inline bool may_be_listed(const WordLengths& t, const char* w, std::size_t len) {
  return len < 32 && (t[static_cast<unsigned char>(w[0])] >> len & 1u) != 0;
}

// Per first byte, either case, bit L - 'a' set when one of the listed words
// opens with that byte and has the letter L second: a word whose second
// byte is another letter is none of them, whatever its length.
using WordSeconds = std::array<std::uint32_t, 256>;

// Some listed word may open with the bytes `first` and `second` (only a
// letter second can tell it is none).
inline bool second_may_be_listed(const WordSeconds& t, char first, char second) {
  const unsigned l = (static_cast<unsigned char>(second) | 0x20u) - 'a';
  return l >= 26 || (t[static_cast<unsigned char>(first)] >> l & 1) != 0;
}

// Per first letter (a-z, either case) and second byte, bit L - 'a' set
// when one of the listed words opens with them and has the letter L third.
// A second byte or third byte that is no letter counts as one, the 27th:
// a word whose first three bytes no listed word opens with is none of them.
inline constexpr std::size_t kNoLetter = 26;
using WordThirds = std::array<std::array<std::uint32_t, kNoLetter + 1>, kNoLetter>;

// Which of the 27 a byte is, either case.
constexpr std::size_t letter_slot(char c) {
  const unsigned l = (static_cast<unsigned char>(c) | 0x20u) - 'a';
  return l < 26 ? l : kNoLetter;
}

// Some listed word may be the word at `i` of `s`, whose first byte opens
// a listed word (i + 1 < s.size()).
inline bool third_may_be_listed(const WordThirds& t, std::string_view s, std::size_t i) {
  const std::size_t a = letter_slot(s[i]), b = letter_slot(s[i + 1]);
  const std::size_t c = i + 2 < s.size() ? letter_slot(s[i + 2]) : kNoLetter;
  return a == kNoLetter || (t[a][b] >> c & 1) != 0;
}

// End of the run of identifier bytes starting at `i`.
inline std::size_t word_end(std::string_view s, std::size_t i) {
  while (i < s.size() && is_ident(s[i])) ++i;
  return i;
}

// The whole word `lower` stands at `i`; the caller knows that no identifier
// byte precedes `i`.
inline bool word_at(std::string_view s, std::size_t i, std::string_view lower) {
  return starts_folded(s, i, lower) &&
         (i + lower.size() == s.size() || !is_ident(s[i + lower.size()]));
}

// A word (maximal run of identifier bytes) that opens a dollar-quoted string:
// it holds "$$", or starts with "$tag$". "$1" and "a$b" do not. PostgreSQL
// takes letters beyond ASCII in a tag ($é$), so every byte >= 0x80 counts.
inline bool opens_dollar_quote(std::string_view w) {
  // Words are short ($1, a$b): a plain loop beats a search call.
  for (std::size_t k = 1; k < w.size(); ++k)
    if (w[k] == '$' && w[k - 1] == '$') return true;
  const auto wide = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  if (w.size() < 3 || w[0] != '$' || !(has(w[1], kTagStart) || wide(w[1]))) return false;
  std::size_t i = 2;
  while (i < w.size() && (has(w[i], kTagChar) || wide(w[i]))) ++i;
  return i < w.size() && w[i] == '$';
}

}  // namespace dravik::detail
