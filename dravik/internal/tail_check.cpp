#include "dravik/internal/tail_check.h"

#include "dravik/internal/ordinal_guard.h"
#include "dravik/internal/sql_tokens.h"

namespace dravik::detail {

Reason check_tail(std::string_view tail) {
  SqlTokens lex(tail);
  OrdinalGuard ordinals;
  for (;;) {
    const Token t = lex.next();
    if (t.kind == Tok::kEnd) return Reason::kRewritten;
    if (t.kind == Tok::kRefused) return t.reason;
    if (!ordinals.token(tail, t)) return Reason::kOrdinal;
  }
}

}  // namespace dravik::detail
