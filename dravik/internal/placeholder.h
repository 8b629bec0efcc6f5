// Placeholders, in every form a driver or engine binds: ?, %s and %(n)s
// (pyformat), :n and :1 (named, numeric; psql's :'v'), @n (SQLite; a MariaDB
// user variable), $1 and $n. Engines number them by first appearance and
// client-side drivers paste their values in, so a moved one binds otherwise,
// and one in a BY list may become an ordinal.
#pragma once

#include <string_view>

#include "dravik/internal/sql_bytes.h"
#include "dravik/internal/sql_tokens.h"

namespace dravik::detail {

inline bool is_placeholder(std::string_view s, const Token& t) {
  const auto at = [&](std::size_t k) { return k < s.size() ? s[k] : '\0'; };
  const auto glued = [&](std::size_t k) {  // a name, digit or quote right at k
    const char c = at(k);
    return is_ident(c) || tokens_impl::kLex[static_cast<unsigned char>(c)] == tokens_impl::kLexQuote;
  };
  // $1 after '.' is a column (Snowflake's t.$1).
  if (t.kind == Tok::kWord) return s[t.begin] == '$' && !(t.begin > 0 && s[t.begin - 1] == '.');
  if (t.kind != Tok::kOperator) return false;
  const std::size_t b = t.begin;
  const char prev = b > 0 ? s[b - 1] : '\0';
  switch (s[b]) {
    case '?':
      return true;
    case '%':
      return at(b + 1) == 's' || at(b + 1) == '(';
    case ':':  // not :: or :=
      return prev != ':' && at(b + 1) != ':' && at(b + 1) != '=' && glued(b + 1);
    case '@':  // not @@v, a system variable
      return prev != '@' && at(b + 1) != '@' && glued(b + 1);
    default:
      return false;
  }
}

}  // namespace dravik::detail
