#include "dravik/internal/head_check.h"

#include "dravik/internal/sql_tokens.h"

namespace dravik::detail {

Head neutral_head(std::string_view s) {
  SqlTokens lex(s);
  for (;;) {
    const Token t = lex.next();
    switch (t.kind) {
      case Tok::kComment:
        continue;
      case Tok::kOpen:
        if (t.first(s) == '(') continue;
        return {t.begin, Reason::kRewritten};
      case Tok::kRefused:
        return {t.begin, t.reason};
      default:
        return {t.begin, Reason::kRewritten};
    }
  }
}

}  // namespace dravik::detail
