#include "dravik/internal/head_check.h"

#include "dravik/internal/sql_bytes.h"
#include "dravik/internal/sql_tokens.h"

namespace dravik::detail {

Head neutral_head(std::string_view s) {
  // Most statements open with SELECT and a blank: that word is the first
  // token, and the token stream need not start.
  if (s.size() > 6 && letters_at(s.data(), "select") && is_space(s[6]))
    return {0, Reason::kNone};
  SqlTokens lex(s);
  for (;;) {
    const Token t = lex.next();
    switch (t.kind) {
      case Tok::kComment:
        continue;
      case Tok::kOpen:
        if (t.first(s) == '(') continue;
        return {t.begin, Reason::kNone};
      case Tok::kRefused:
        return {t.begin, t.reason};
      default:
        return {t.begin, Reason::kNone};
    }
  }
}

}  // namespace dravik::detail
