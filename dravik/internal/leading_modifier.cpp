#include "dravik/internal/leading_modifier.h"

#include <cstdint>

#include "dravik/internal/lexicon.h"
#include "dravik/internal/sql_bytes.h"

namespace dravik::detail {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// leads_with_modifier() passes an item of one byte at the list's end.
static_assert([] {
  for (std::uint32_t lengths : kModifierLengths)
    if (lengths & 2u) return false;
  return true;
}(), "no modifier has one letter");

std::size_t skip_blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

}  // namespace

std::size_t items_start_after_prefix(std::string_view l) {
  std::size_t i = 0;
  bool keyword = false;
  for (;;) {
    i = skip_blanks(l, i);
    if (l.substr(i, 2) == "/*") {  // a checked list's comments all close
      const std::size_t e = l.find("*/", i + 2);
      if (e == npos) return npos;
      i = e + 2;
      continue;
    }
    if (!keyword && (word_at(l, i, "all") || word_at(l, i, "distinct"))) {
      i += (l[i] | 0x20) == 'a' ? 3 : 8;
      keyword = true;
      continue;
    }
    return i;
  }
}

bool leads_with_modifier_word(std::string_view l, std::size_t i) {
  const std::size_t j = word_end(l, i);
  if (!may_be_listed(kModifierLengths, l.data() + i, j - i)) return false;
  const Word* row = find_word(l.substr(i, j - i));
  if (row == nullptr) return false;
  // FIRST, SKIP, LIMIT and AS are also plausible column names: only when
  // more follows.
  return (row->flags & kModifier) != 0 ||
         ((row->flags & kModifierBeforeMore) != 0 && j < l.size() && is_space(l[j]));
}

}  // namespace dravik::detail
