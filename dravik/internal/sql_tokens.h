// The one SQL token stream that the head, list and tail checks read. It
// knows the token forms that every engine the sorter serves reads alike, and
// hands back a kRefused token, with its reason, for anything else: an
// unknown quote form, a comment marker some dialect reads as code, a byte
// that some engine reads as whitespace, a NUL, INTO, and a set-operator
// word inside a comment. Its keywords are the lexicon's rows (lexicon.h),
// where the tail skim finds the words it must wake for too, so a word is an
// edit there alone. The quote bytes are kLex's kLexQuote entries, which the
// tail skim and the checks read from here, so a new quote byte is an edit
// here alone; a new comment opener also needs the tail skim's byte table
// (tail_check.cpp), which passes the bytes it does not list. Linear time,
// constant stack, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dravik/internal/lexicon.h"
#include "dravik/internal/reason.h"
#include "dravik/internal/sql_bytes.h"
#include "dravik/internal/word_scan.h"

namespace dravik::detail {

enum class Tok : std::uint8_t {
  kEnd,
  kWord,        // identifier bytes, not starting with a digit
  kNumber,      // digits, ".digits", an exponent: 1, 01, 1.5e-3, .5 (0x1 is 0 and x1)
  kString,      // '...' (doubled quotes inside)
  kQuotedName,  // "..." or `...`
  kComment,     // "-- " to the line end, or a plain /* ... */
  kOpen,        // ( [ {
  kClose,       // ) ] }
  kComma,
  kSemicolon,
  kDot,
  kOperator,    // one byte of + - * / % < > = ! ~ ^ & | : ? @
  kRefused,     // see `reason`
};

struct Token {
  Tok kind;
  Keyword keyword;  // kWord only
  Reason reason;    // kRefused only
  std::size_t begin, end;

  char first(std::string_view s) const { return s[begin]; }
};

namespace tokens_impl {

enum Lex : std::uint8_t {
  kLexUnknown,  // control bytes, DEL, '\'
  kLexBlank,
  kLexOddSpace,  // VT FF and the information separators
  kLexNul,
  kLexWord,
  kLexDigit,
  kLexQuote,
  kLexOpen,
  kLexSquare,
  kLexClose,
  kLexComma,
  kLexSemicolon,
  kLexDot,
  kLexDash,
  kLexSlash,
  kLexHash,
  kLexOperator,
};

inline constexpr std::array<Lex, 256> kLex = [] {
  std::array<Lex, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (kClass[c] & kIdent) t[c] = kLexWord;
    if (c >= '0' && c <= '9') t[c] = kLexDigit;
  }
  for (int c : {'\t', '\n', '\r', ' '}) t[c] = kLexBlank;
  for (int c : {0x0b, 0x0c, 0x1c, 0x1d, 0x1e, 0x1f}) t[c] = kLexOddSpace;  // VT FF FS GS RS US
  t[0] = kLexNul;
  t['\''] = t['"'] = t['`'] = kLexQuote;
  t['('] = t['{'] = kLexOpen;
  t['['] = kLexSquare;
  t[')'] = t[']'] = t['}'] = kLexClose;
  t[','] = kLexComma;
  t[';'] = kLexSemicolon;
  t['.'] = kLexDot;
  t['-'] = kLexDash;
  t['/'] = kLexSlash;
  t['#'] = kLexHash;
  for (char c : std::string_view("+*%<>=!~^&|:?@")) t[static_cast<unsigned char>(c)] = kLexOperator;
  return t;
}();

// `w` (not empty) has a first letter and a length that some keyword has.
inline bool may_be_keyword(const char* w, std::size_t len) {
  return may_be_listed(kKeywordLengths, w, len);
}

}  // namespace tokens_impl

class SqlTokens {
 public:
  explicit SqlTokens(std::string_view s) : s_(s) {}

  // The next token; blanks between tokens are skipped, since no check
  // depends on them.
  Token next() {
    using namespace tokens_impl;
    const std::size_t n = s_.size();
    const char* p = s_.data();
    std::size_t i = i_;
    while (i < n && kLex[static_cast<unsigned char>(p[i])] == kLexBlank) ++i;
    if (i >= n) return {Tok::kEnd, Keyword::kNone, Reason::kNone, n, n};
    switch (kLex[static_cast<unsigned char>(p[i])]) {
      case kLexBlank:  // skipped above
        break;
      case kLexWord:
        return word(i);
      case kLexDigit:
        return number(i);
      case kLexQuote:
        return quoted(i, i);
      case kLexOpen:
        return emit(Tok::kOpen, i, i + 1);
      case kLexSquare:
        return square(i);
      case kLexClose:
        return emit(Tok::kClose, i, i + 1);
      case kLexComma:
        return emit(Tok::kComma, i, i + 1);
      case kLexSemicolon:
        return emit(Tok::kSemicolon, i, i + 1);
      case kLexDot:
        if (i + 1 < n && p[i + 1] >= '0' && p[i + 1] <= '9') return number(i);
        return emit(Tok::kDot, i, i + 1);
      case kLexDash:
        if (i + 1 < n && p[i + 1] == '-') return line_comment(i);
        return emit(Tok::kOperator, i, i + 1);
      case kLexSlash:
        if (i + 1 < n && p[i + 1] == '*') return block_comment(i);
        // Snowflake's line comment; a division elsewhere.
        if (i + 1 < n && p[i + 1] == '/') return refuse(Reason::kComment, i);
        return emit(Tok::kOperator, i, i + 1);
      case kLexHash:  // MySQL's comment, PostgreSQL's XOR, DuckDB's #1
        return refuse(Reason::kComment, i);
      case kLexOperator:
        return emit(Tok::kOperator, i, i + 1);
      case kLexOddSpace:
        return refuse(Reason::kWhitespace, i);
      case kLexNul:
        return refuse(Reason::kNul, i);
      case kLexUnknown:
        break;
    }
    return refuse(Reason::kUnknownByte, i);
  }

  // The keyword `w` stands for (its lexicon row's), or kNone; sets
  // `refused` for the words refused anywhere.
  static Keyword classify(std::string_view w, Reason& refused);

  // The end of the quoted text that opens with the quote byte at `i` of
  // `s`, as quoted() reads it, or npos where quoted() refuses it: for a
  // caller that passes strings by.
  static std::size_t quoted_end(std::string_view s, std::size_t i) {
    const char q = s[i];
    const std::size_t n = s.size();
    do {  // 'it''s' is one token
      const char* body = s.data() + i + 1;
      const std::size_t left = n - i - 1;
      // Most quoted texts are short: eight bytes a step, then the rest out
      // of line.
      std::size_t len = 0;
      std::size_t at = 8;
      while (len < 16 && left - len >= 8 && (at = first_of_two(body + len, q, '\\')) == 8) len += 8;
      if (at != 8) {
        len += at;
        if (body[len] == '\\') return npos;
      } else if ((len = rest_of_body(body, left, len, q)) == npos) {
        return npos;
      }
      i += len + 2;
    } while (i < n && s[i] == q);
    return i;
  }

  // Where the next token starts; seek() moves there, to a token boundary
  // found by a caller that skimmed the bytes in between.
  std::size_t pos() const { return i_; }
  void seek(std::size_t i) { i_ = i; }

 private:
  Token emit(Tok k, std::size_t b, std::size_t e) {
    i_ = e;
    return {k, Keyword::kNone, Reason::kNone, b, e};
  }
  Token refuse(Reason r, std::size_t b) {
    i_ = s_.size();
    return {Tok::kRefused, Keyword::kNone, r, b, b};
  }

  Token word(std::size_t i) {
    const char* p = s_.data();
    const std::size_t n = s_.size();
    std::size_t j = tag_chars_end(p, i + 1, n);
    // '$' and bytes >= 0x80 are rare: a slower loop finishes the word.
    if ((j < n && is_ident(p[j])) || !has(p[i], kTagChar)) {
      const Token t = odd_word(i, j);
      if (t.kind == Tok::kRefused) return t;
      j = t.end;
    }
    const std::size_t len = j - i;
    Keyword k = Keyword::kNone;
    if (tokens_impl::may_be_keyword(p + i, len)) {
      Reason r = Reason::kNone;
      k = classify(std::string_view(p + i, len), r);
      if (r != Reason::kNone) return refuse(r, i);
    }
    // A word glued to a quote is a prefix: only E'', N'', X'', B'' are
    // known (q'[...]', _utf8'...', r'...' are not).
    if (j < n && tokens_impl::kLex[static_cast<unsigned char>(p[j])] == tokens_impl::kLexQuote) {
      if (len == 1 && p[j] == '\'' && std::string_view("eEnNxXbB").find(p[i]) != npos)
        return quoted(i, j);  // the prefix belongs to the string
      return refuse(Reason::kQuote, i);
    }
    i_ = j;
    return {Tok::kWord, k, Reason::kNone, i, j};
  }

  static constexpr std::size_t npos = std::string_view::npos;

  // The length of the quoted body at `body` (`left` bytes to the end, the
  // first `len` neither `q` nor a backslash) up to its closing `q`, or npos:
  // byte by byte, then a search from the sixteenth byte on.
  static std::size_t rest_of_body(const char* body, std::size_t left, std::size_t len, char q);

  Token odd_word(std::size_t i, std::size_t j);
  Token number(std::size_t i);
  Token quoted(std::size_t begin, std::size_t i);
  Token square(std::size_t i);
  Token line_comment(std::size_t i);
  Token block_comment(std::size_t i);
  // Reason to refuse the words of a comment body [b, e), or kNone.
  Reason comment_words(std::size_t b, std::size_t e) const;

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t square_checked_ = 0;  // '[' ... ']' text checked up to here
};

inline Keyword SqlTokens::classify(std::string_view w, Reason& refused) {
  const Word* row = find_keyword(w);
  if (row == nullptr) return Keyword::kNone;
  // SELECT ... INTO binds the items to targets by position.
  if (row->flags & kRefused) refused = Reason::kInto;
  return row->keyword;
}

// Length of the UTF-8 form of a space that some engine skips as whitespace
// (U+0085, U+00A0, U+1680, U+180E, U+2000..U+200F, U+2028..U+202F,
// U+205F..U+2060, U+3000, U+FEFF) at `i`, a lone 0x85 or 0xA0 (Latin-1),
// or 0.
std::size_t odd_space_at(std::string_view s, std::size_t i);

}  // namespace dravik::detail
