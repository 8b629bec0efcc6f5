// The statement's own SELECT: only one that starts right where the neutral
// head ends (blanks, '(' and complete comments) can be rewritten; not INSERT
// ... SELECT, a CTE, a cursor, a longer word, or text inside a comment or
// string.
#pragma once

#include <cstddef>
#include <string_view>

#include "dravik/internal/reason.h"
#include "dravik/internal/sql_bytes.h"

namespace dravik::detail {

struct Head {
  std::size_t end;  // where the first other token starts
  Reason refused;   // kNone, or why a token of the head was refused
};

// The head read by the token stream, for a statement that does not open
// with "SELECT" and a blank.
Head neutral_head_tokens(std::string_view s);

// Most statements open with SELECT and a blank: that word is the first
// token, and the token stream need not start. Inline, so that the caller's
// own test for SELECT there folds into this one.
inline Head neutral_head(std::string_view s) {
  if (s.size() > 6 && letters_at(s.data(), "select") && is_space(s[6])) return {0, Reason::kNone};
  return neutral_head_tokens(s);
}

}  // namespace dravik::detail
