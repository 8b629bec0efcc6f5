// The statement's own SELECT: only one that starts right where the neutral
// head ends (blanks, '(' and complete comments) can be rewritten; not INSERT
// ... SELECT, a CTE, a cursor, a longer word, or text inside a comment or
// string.
#pragma once

#include <cstddef>
#include <string_view>

#include "dravik/internal/reason.h"

namespace dravik::detail {

struct Head {
  std::size_t end;  // where the first other token starts
  Reason refused;   // kNone, or why a token of the head was refused
};

Head neutral_head(std::string_view s);

}  // namespace dravik::detail
