#include "dravik/internal/leading_modifier.h"

#include "dravik/internal/sql_bytes.h"
#include "dravik/internal/sql_tokens.h"

namespace dravik::detail {
namespace {

using namespace std::string_view_literals;
constexpr std::size_t npos = std::string_view::npos;

constexpr std::string_view kAlwaysModifiers[] = {
    "top"sv, "distinct"sv, "all"sv, "unique"sv, "distinctrow"sv, "high_priority"sv,
    "straight_join"sv, "sql_small_result"sv, "sql_big_result"sv, "sql_buffer_result"sv,
    "sql_cache"sv, "sql_no_cache"sv, "sql_calc_found_rows"sv};
// These are also plausible column names, so only when more follows.
constexpr std::string_view kModifiersBeforeMore[] = {"first"sv, "skip"sv, "limit"sv, "as"sv};

// Most first items are passed over on one look-up.
constexpr WordLengths kModifierLengths = word_lengths(kAlwaysModifiers, kModifiersBeforeMore);

std::size_t skip_blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

}  // namespace

std::size_t items_start(std::string_view l) {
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

bool leads_with_modifier(std::string_view l, std::size_t i) {
  if (kModifierLengths[static_cast<unsigned char>(l[i])] == 0) return false;
  const std::size_t j = word_end(l, i);
  if (!may_be_listed(kModifierLengths, l.data() + i, j - i)) return false;
  const std::string_view w = l.substr(i, j - i);
  for (std::string_view m : kAlwaysModifiers)
    if (equals_folded(w, m)) return true;
  if (j < l.size() && is_space(l[j]))
    for (std::string_view m : kModifiersBeforeMore)
      if (equals_folded(w, m)) return true;
  return false;
}

}  // namespace dravik::detail
