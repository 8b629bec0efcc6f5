#include "dravik/internal/sql_tokens.h"

#include <cstring>

namespace dravik::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::size_t odd_space_at(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) {
    return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u;
  };
  const unsigned c = at(i);
  if (c == 0x85 || c == 0xa0) {  // lone: Latin-1 NEL or NBSP
    if (i == 0 || at(i - 1) < 0x80) return 1;
    return 0;
  }
  const unsigned c1 = at(i + 1), c2 = at(i + 2);
  switch (c) {
    case 0xc2:
      return (c1 == 0x85 || c1 == 0xa0) ? 2 : 0;
    case 0xe1:
      return ((c1 == 0x9a && c2 == 0x80) || (c1 == 0xa0 && c2 == 0x8e)) ? 3 : 0;
    case 0xe2:
      if (c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8f) || (c2 >= 0xa8 && c2 <= 0xaf))) return 3;
      return (c1 == 0x81 && c2 >= 0x9f && c2 <= 0xa0) ? 3 : 0;
    case 0xe3:
      return (c1 == 0x80 && c2 == 0x80) ? 3 : 0;
    case 0xef:
      return (c1 == 0xbb && c2 == 0xbf) ? 3 : 0;
    default:
      return 0;
  }
}

Token SqlTokens::odd_word(std::size_t i, std::size_t j) {
  const std::size_t n = s_.size();
  if (!has(s_[i], kTagChar)) j = i;  // the first byte is '$' or >= 0x80
  bool dollar = false;
  while (j < n && is_ident(s_[j])) {
    const char c = s_[j];
    if (static_cast<unsigned char>(c) >= 0x80 && odd_space_at(s_, j) != 0)
      return refuse(Reason::kWhitespace, j);
    dollar |= c == '$';
    ++j;
  }
  if (dollar && opens_dollar_quote(s_.substr(i, j - i))) return refuse(Reason::kQuote, i);
  return {Tok::kWord, Keyword::kNone, Reason::kNone, i, j};
}

// Digits, a fraction, an exponent: what every engine reads as one number.
// Letters after it start a word of their own, as engines read 1UNION or
// 0x1 (SQLite's hex) as a number and a word.
Token SqlTokens::number(std::size_t i) {
  const std::size_t n = s_.size();
  std::size_t j = i + 1;
  auto digits = [&] {
    while (j < n && is_digit(s_[j])) ++j;
  };
  digits();
  if (s_[i] != '.' && j + 1 < n && s_[j] == '.' && is_digit(s_[j + 1])) {
    ++j;
    digits();
  }
  if (j + 1 < n && (s_[j] | 0x20) == 'e') {
    const std::size_t sign = (s_[j + 1] == '+' || s_[j + 1] == '-') ? 1 : 0;
    if (j + 1 + sign < n && is_digit(s_[j + 1 + sign])) {
      j += 1 + sign;
      digits();
    }
  }
  if (j < n && tokens_impl::kLex[static_cast<unsigned char>(s_[j])] == tokens_impl::kLexQuote)
    return refuse(Reason::kQuote, i);
  i_ = j;
  return {Tok::kNumber, Keyword::kNone, Reason::kNone, i, j};
}

// '...', "..." or `...` from `i`, with doubled quotes inside, as one token
// that starts at `begin` (before a prefix such as E). A backslash inside
// escapes in some dialects and not in others, so it is refused.
Token SqlTokens::quoted(std::size_t begin, std::size_t i) {
  const std::size_t e = quoted_end(s_, i);
  if (e == npos) return refuse(Reason::kQuote, begin);
  return emit(s_[i] == '\'' ? Tok::kString : Tok::kQuotedName, begin, e);
}

std::size_t SqlTokens::rest_of_body(const char* body, std::size_t left, std::size_t len, char q) {
  for (;; ++len) {
    if (len == left || body[len] == '\\') return npos;
    if (body[len] == q) return len;
    if (len == 16) {
      const void* close = std::memchr(body + len, q, left - len);
      if (close == nullptr) return npos;
      len = static_cast<std::size_t>(static_cast<const char*>(close) - body);
      return std::memchr(body, '\\', len) ? npos : len;
    }
  }
}

// '[' opens an array or subscript in most engines, and a quoted name in
// SQLite and T-SQL. Both readings agree only when its text up to the first
// ']' holds no quote, comment marker or other '['.
Token SqlTokens::square(std::size_t i) {
  if (i >= square_checked_) {
    const std::size_t n = s_.size();
    std::size_t j = i + 1;
    for (; j < n && s_[j] != ']'; ++j) {
      const char c = s_[j];
      if (tokens_impl::kLex[static_cast<unsigned char>(c)] == tokens_impl::kLexQuote || c == '[' ||
          c == '#')
        return refuse(Reason::kQuote, i);
      if ((c == '-' || c == '/') && j + 1 < n && (s_[j + 1] == '-' || s_[j + 1] == '*'))
        return refuse(Reason::kQuote, i);
    }
    square_checked_ = j;
  }
  return emit(Tok::kOpen, i, i + 1);
}

Reason SqlTokens::comment_words(std::size_t b, std::size_t e) const {
  std::size_t k = b;
  while (k < e) {
    if (!is_ident(s_[k])) {
      ++k;
      continue;
    }
    std::size_t j = k;
    bool dollar = false;
    while (j < e && is_ident(s_[j])) dollar |= s_[j++] == '$';
    const std::string_view w = s_.substr(k, j - k);
    if (tokens_impl::may_be_keyword(w.data(), w.size())) {
      Reason r = Reason::kNone;
      if (classify(w, r) == Keyword::kSetOperator) return Reason::kSetOperator;
      if (r != Reason::kNone) return r;
    }
    if (dollar && opens_dollar_quote(w)) return Reason::kQuote;
    k = j;
  }
  return Reason::kNone;
}

// "--" needs a blank after it in MySQL, and SQLite ends the comment only at
// LF, so "--x" and a lone CR as the line end are refused.
Token SqlTokens::line_comment(std::size_t i) {
  const std::size_t n = s_.size();
  std::size_t j = i + 2;
  if (j < n && tokens_impl::kLex[static_cast<unsigned char>(s_[j])] != tokens_impl::kLexBlank)
    return refuse(Reason::kComment, i);
  while (j < n && !is_line_end(s_[j])) ++j;
  if (j < n && s_[j] == '\r' && (j + 1 == n || s_[j + 1] != '\n')) return refuse(Reason::kComment, i);
  if (const Reason r = comment_words(i + 2, j); r != Reason::kNone) return refuse(r, i);
  return emit(Tok::kComment, i, j);
}

// Whether /* nests differs between dialects, and MySQL and MariaDB run
// /*! ... */ and /*M! ... */ as code: all refused, as is a comment that
// never closes.
Token SqlTokens::block_comment(std::size_t i) {
  const std::size_t n = s_.size();
  std::size_t j = i + 2;
  if (j < n && (s_[j] == '!' || (s_[j] == 'M' && j + 1 < n && s_[j + 1] == '!')))
    return refuse(Reason::kComment, i);
  for (;; ++j) {
    if (j + 1 >= n) return refuse(Reason::kComment, i);
    if (s_[j] == '*' && s_[j + 1] == '/') break;
    if (s_[j] == '/' && s_[j + 1] == '*') return refuse(Reason::kComment, i);
  }
  if (const Reason r = comment_words(i + 2, j); r != Reason::kNone) return refuse(r, i);
  return emit(Tok::kComment, i, j + 2);
}

}  // namespace dravik::detail
