/*
 * Skips a statement's leading comments and '(' token by token and reports where the first other
 * token begins.
 */
#include "dravik/internal/head_check.h"

#include "dravik/internal/sql_bytes.h"
#include "dravik/internal/sql_tokens.h"

namespace dravik::detail {

Head neutral_head_tokens(std::string_view s) {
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
