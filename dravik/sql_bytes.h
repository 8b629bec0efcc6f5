// Byte classes and keyword matching shared by the sorter's scanners. The
// sorter works on raw bytes: only A-Z fold, and nothing depends on the
// process locale.
#pragma once

#include <array>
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

// What the lexers do at a byte outside quotes and comments.
enum Action : std::uint8_t {
  kOther,         // any other byte: an operator, '.', a control byte
  kBlank,         // pattern whitespace
  kWordByte,      // identifier byte: a word starts
  kQuote,         // ' " `
  kParenOpen,     // (
  kParenClose,    // )
  kBracketOpen,   // [ {
  kBracketClose,  // ] }
  kComma,
  kSemicolon,
  kHash,   // # (MySQL comment, PostgreSQL XOR)
  kDash,   // - (maybe --)
  kSlash,  // / (maybe /* or //)
  kColon,  // : (maybe :=)
};

inline constexpr std::array<Action, 256> kAction = [] {
  std::array<Action, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (kClass[c] & kSpace) t[c] = kBlank;
    if (kClass[c] & kIdent) t[c] = kWordByte;
  }
  t['\''] = t['"'] = t['`'] = kQuote;
  t['('] = kParenOpen;
  t[')'] = kParenClose;
  t['['] = t['{'] = kBracketOpen;
  t[']'] = t['}'] = kBracketClose;
  t[','] = kComma;
  t[';'] = kSemicolon;
  t['#'] = kHash;
  t['-'] = kDash;
  t['/'] = kSlash;
  t[':'] = kColon;
  return t;
}();

inline Action action(char c) { return kAction[static_cast<unsigned char>(c)]; }

inline bool has(char c, std::uint8_t cls) {
  return (kClass[static_cast<unsigned char>(c)] & cls) != 0;
}
inline bool is_space(char c) { return has(c, kSpace); }
inline bool is_line_end(char c) { return has(c, kLineEnd); }
inline bool is_trim(char c) { return has(c, kTrim); }
inline bool is_ident(char c) { return has(c, kIdent); }

inline char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// `w` equals `lower` (a lower-case keyword) up to the case of A-Z.
inline bool equals_folded(std::string_view w, std::string_view lower) {
  if (w.size() != lower.size()) return false;
  for (std::size_t i = 0; i < w.size(); ++i)
    if (fold(w[i]) != lower[i]) return false;
  return true;
}

// The letters-only keyword `lower` (at most 8 bytes) stands at `p`, up to
// case. Reading it as one word works because c | 0x20 folds exactly A-Z
// onto a-z and maps no other byte onto a letter.
template <std::size_t N>
inline bool letters_at(const char* p, const char (&lower)[N]) {
  static_assert(N - 1 <= 8);
  std::uint64_t have = 0, want = 0, fold_bits = 0;
  std::memcpy(&have, p, N - 1);
  std::memcpy(&want, lower, N - 1);
  std::memcpy(&fold_bits, "\x20\x20\x20\x20\x20\x20\x20\x20", N - 1);
  return (have | fold_bits) == want;
}

// `s` holds `lower` at `i`, up to case.
inline bool starts_folded(std::string_view s, std::size_t i, std::string_view lower) {
  return i <= s.size() && s.size() - i >= lower.size() &&
         equals_folded(s.substr(i, lower.size()), lower);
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

// The keywords the lexers react to.
enum class Keyword : std::uint8_t {
  kNone, kBy, kOn, kInto, kUnion, kIntersect, kExcept, kMinus,
  kFor, kLimit, kFetch, kOffset, kHaving, kWindow, kQualify,
};

namespace word_impl {
// All keywords are letters only, so c | 0x20 folds exactly A-Z here.
inline bool is(std::string_view w, std::string_view lower) {
  if (w.size() != lower.size()) return false;
  for (std::size_t i = 0; i < w.size(); ++i)
    if ((w[i] | 0x20) != lower[i]) return false;
  return true;
}

// First letters of the keywords, either case.
inline constexpr std::array<bool, 256> kKeywordStart = [] {
  std::array<bool, 256> t{};
  for (char c : std::string_view("befhilmoquw"))
    t[static_cast<unsigned char>(c)] = t[static_cast<unsigned char>(c - 32)] = true;
  return t;
}();

// `w` has 2 to 9 bytes and starts with a letter of kKeywordStart.
inline Keyword classify(std::string_view w) {
  using K = Keyword;
  switch (w[0] | 0x20) {
    case 'b': return is(w, "by") ? K::kBy : K::kNone;
    case 'e': return is(w, "except") ? K::kExcept : K::kNone;
    case 'f': return is(w, "for") ? K::kFor : is(w, "fetch") ? K::kFetch : K::kNone;
    case 'h': return is(w, "having") ? K::kHaving : K::kNone;
    case 'i': return is(w, "into") ? K::kInto : is(w, "intersect") ? K::kIntersect : K::kNone;
    case 'l': return is(w, "limit") ? K::kLimit : K::kNone;
    case 'm': return is(w, "minus") ? K::kMinus : K::kNone;
    case 'o': return is(w, "on") ? K::kOn : is(w, "offset") ? K::kOffset : K::kNone;
    case 'q': return is(w, "qualify") ? K::kQualify : K::kNone;
    case 'u': return is(w, "union") ? K::kUnion : K::kNone;
    case 'w': return is(w, "window") ? K::kWindow : K::kNone;
    default: return K::kNone;
  }
}
}  // namespace word_impl

// A word: a maximal run of identifier bytes.
struct Word {
  std::size_t begin, end;
  Keyword keyword;
  bool has_dollar;

  std::size_t size() const { return end - begin; }
};

// Reads the word that starts at `i` (an identifier byte). '$' is rare, so
// the hot loop stops at it and a slower one finishes the word.
inline Word read_word(std::string_view s, std::size_t i) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t j = i + 1;
  while (j < n && has(p[j], kTagChar)) ++j;
  bool dollar = p[i] == '$';
  if (j < n && is_ident(p[j])) {
    do {
      dollar |= p[j] == '$';
      ++j;
    } while (j < n && is_ident(p[j]));
  }
  const std::size_t len = j - i;
  const bool may_be_keyword =
      len >= 2 && len <= 9 && word_impl::kKeywordStart[static_cast<unsigned char>(p[i])];
  const Keyword k =
      may_be_keyword ? word_impl::classify(std::string_view(p + i, len)) : Keyword::kNone;
  return {i, j, k, dollar};
}

// How a lexer's fast path treats a byte while no BY list is open.
enum Skim : std::uint8_t {
  kLook = 0,    // needs the full lexer
  kPass = 1,    // passes over this byte (blanks, operators, most word bytes)
  kLetter = 2,  // may start a keyword: passes only inside a word
};

// `letters`: first letters of the keywords to catch (either case); `look`:
// punctuation that needs the full lexer. Quotes and '$' always do.
inline constexpr std::array<Skim, 256> skim_table(std::string_view letters,
                                                  std::string_view look) {
  std::array<Skim, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = kPass;
  for (char c : look) t[static_cast<unsigned char>(c)] = kLook;
  for (char c : std::string_view("'\"`$")) t[static_cast<unsigned char>(c)] = kLook;
  for (char c : letters)
    t[static_cast<unsigned char>(c)] = t[static_cast<unsigned char>(c - 32)] = kLetter;
  return t;
}
// The tail's keywords: BY EXCEPT INTERSECT INTO MINUS UNION.
inline constexpr std::array<Skim, 256> kTailSkim = skim_table("beimu", "#-/");
// The list's: BY INTO ON; its brackets and commas always need a look.
inline constexpr std::array<Skim, 256> kListSkim = skim_table("bio", "()[]{},;#-/:");

// Start of the word that holds the identifier byte at `i`.
inline std::size_t word_start(std::string_view s, std::size_t i) {
  while (i > 0 && is_ident(s[i - 1])) --i;
  return i;
}

// The word is a bare integer (digits only, no '.' after it).
inline bool is_integer(std::string_view s, const Word& w) {
  for (std::size_t k = w.begin; k < w.end; ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  return w.end == s.size() || s[w.end] != '.';
}

// A word (maximal run of identifier bytes) that opens a dollar-quoted string:
// it holds "$$", or starts with "$tag$". "$1" and "a$b" do not.
inline bool opens_dollar_quote(std::string_view w) {
  if (w.find("$$") != std::string_view::npos) return true;
  if (w.size() < 3 || w[0] != '$' || !has(w[1], kTagStart)) return false;
  std::size_t i = 2;
  while (i < w.size() && has(w[i], kTagChar)) ++i;
  return i < w.size() && w[i] == '$';
}

}  // namespace dravik::detail
