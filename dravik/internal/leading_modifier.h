// Words at the front of the list that belong to the SELECT, not to its
// first item.
#pragma once

#include <cstddef>
#include <string_view>

#include "dravik/internal/lexicon.h"
#include "dravik/internal/sql_bytes.h"

namespace dravik::detail {

// items_start() past a blank, a comment or a word (the list's first byte
// is one of them).
std::size_t items_start_after_prefix(std::string_view l);

// Where the sortable items of the checked list `l` begin: after a leading
// DISTINCT or ALL, the comments around it (an optimizer hint must follow
// SELECT) and the blanks behind them, all of which stay in front. Most
// lists open with their first item, which one look at the first byte
// tells.
inline std::size_t items_start(std::string_view l) {
  if (l.empty()) return 0;
  const char c = static_cast<char>(l[0] | 0x20);
  if (!is_space(l[0]) && l[0] != '/' && c != 'a' && c != 'd') return 0;
  return items_start_after_prefix(l);
}

// leads_with_modifier() for a first byte that opens a modifier.
bool leads_with_modifier_word(std::string_view l, std::size_t i);

// The first item, at `i`, opens with a word that must stay first (TOP 5,
// MySQL's modifiers, Oracle's UNIQUE, Informix's FIRST 10, BigQuery's AS
// STRUCT). Most first items are passed over on a look-up of their first
// byte, most others on one of their first three (no modifier has one
// letter).
inline bool leads_with_modifier(std::string_view l, std::size_t i) {
  return kModifierLengths[static_cast<unsigned char>(l[i])] != 0 && i + 1 < l.size() &&
         third_may_be_listed(kModifierThirds, l, i) && leads_with_modifier_word(l, i);
}

}  // namespace dravik::detail
