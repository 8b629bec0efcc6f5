#include "dravik/sort_query.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "dravik/context_guard.h"
#include "dravik/list_lexer.h"
#include "dravik/select_scan.h"
#include "dravik/sql_bytes.h"

namespace dravik {
namespace {

using namespace std::string_view_literals;
using detail::Item;
constexpr std::size_t npos = std::string_view::npos;

std::size_t skip_blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && detail::is_space(s[i])) ++i;
  return i;
}

// Position after the bracket group opening at `i`. The list has already
// been checked: its quotes close and its brackets nest.
std::size_t after_group(std::string_view l, std::size_t i) {
  long depth = 0;
  while (i < l.size()) {
    const char c = l[i];
    if (c == '\'' || c == '"' || c == '`') {
      i = detail::skip_quoted(l, i);
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return i + 1;
    ++i;
  }
  return l.size();
}

// Where the sortable items begin: after a leading DISTINCT, DISTINCT ON
// (...) or ALL and the blanks behind it, which stay in front. npos for a
// DISTINCT ON without its parenthesis.
std::size_t items_start(std::string_view l) {
  using detail::word_at;
  const char c = static_cast<char>(l[0] | 0x20);
  if (c != 'a' && c != 'd') return 0;
  if (word_at(l, 0, "all")) return skip_blanks(l, 3);
  if (!word_at(l, 0, "distinct")) return 0;
  std::size_t i = skip_blanks(l, 8);
  if (!word_at(l, i, "on")) return i;
  i = skip_blanks(l, i + 2);
  if (i == l.size() || l[i] != '(') return npos;
  return skip_blanks(l, after_group(l, i));
}

// The first item opens with a word that belongs to the SELECT, not to the
// item (TOP 5, MySQL's modifiers, Oracle's UNIQUE, Informix's FIRST 10,
// BigQuery's AS STRUCT), so it must stay first.
bool leads_with_modifier(std::string_view l, std::size_t i) {
  using detail::equals_folded;
  switch (l[i] | 0x20) {  // first letters of the words below
    case 'a': case 'd': case 'f': case 'h': case 'l': case 's': case 't': case 'u': break;
    default: return false;
  }
  const std::size_t j = detail::word_end(l, i);
  const std::string_view w = l.substr(i, j - i);
  for (std::string_view m :
       {"top"sv, "distinct"sv, "all"sv, "unique"sv, "distinctrow"sv, "high_priority"sv,
        "straight_join"sv, "sql_small_result"sv, "sql_big_result"sv, "sql_buffer_result"sv,
        "sql_cache"sv, "sql_no_cache"sv, "sql_calc_found_rows"sv})
    if (equals_folded(w, m)) return true;
  // These are also plausible column names, so only when more follows.
  if (j < l.size() && detail::is_space(l[j]))
    for (std::string_view m : {"first"sv, "skip"sv, "limit"sv, "as"sv})
      if (equals_folded(w, m)) return true;
  return false;
}

// Bytes after the folded copy, so that every key reads a whole word.
constexpr std::size_t kPad = 8;

std::uint64_t fold_word(std::uint64_t x) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
  const std::uint64_t low = x & kLow7;
  const std::uint64_t at_least_a = low + 0x3f3f3f3f3f3f3f3full;  // 0x80 - 'A'
  const std::uint64_t past_z = low + 0x2525252525252525ull;      // 0x80 - ('Z' + 1)
  const std::uint64_t upper = at_least_a & ~past_z & ~x & kHigh;
  return x | upper >> 2;
}

// Writes `n` bytes of `src` to `dst` with A-Z lowered, eight at a time, and
// kPad zero bytes after them: a byte gets 0x20 added when its low 7 bits lie
// in 'A'..'Z' and its high bit is clear, so bytes from 0x80 stay as they are.
void fold_copy(const char* src, std::size_t n, char* dst) {
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t x;
    std::memcpy(&x, src + k, 8);
    x = fold_word(x);
    std::memcpy(dst + k, &x, 8);
  }
  std::uint64_t x = 0;
  if (k < n && n >= 8) {
    // The last eight bytes again, overlapping the loop's: same bytes out.
    std::memcpy(&x, src + n - 8, 8);
    x = fold_word(x);
    std::memcpy(dst + n - 8, &x, 8);
  } else {
    for (; k < n; ++k) dst[k] = detail::fold(src[k]);
  }
  x = 0;
  static_assert(kPad == sizeof x);
  std::memcpy(dst + n, &x, kPad);
}

// The first 8 bytes of the item (in the padded folded copy `f`) as a
// big-endian number, zero padded: keys order like the bytes they hold, and
// equal keys leave the rest to compare.
std::uint64_t sort_key(const char* f, const Item& it) {
  unsigned char b[8];
  std::memcpy(b, f + it.off, 8);
  std::uint64_t key = 0;
  for (unsigned char c : b) key = key << 8 | c;
  if (it.len >= 8) return key;
  return it.len == 0 ? 0 : key & ~(~std::uint64_t{0} >> (8 * it.len));
}

// memcpy for the few bytes of an item: two overlapping fixed-size copies
// where they fit, which compile to plain loads and stores.
void copy_short(char* dst, const char* src, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else {
    std::memcpy(dst, src, n);
  }
}

}  // namespace

SortedSelectList::SortedSelectList(std::string_view sql) : sql_(sql) {
  // Only a statement that opens with its SELECT can change, so most others
  // are settled without a search.
  const std::size_t p = detail::neutral_head_end(sql);
  if (sql.size() - p < 7 || !detail::letters_at(sql.data() + p, "select") ||
      !detail::is_space(sql[p + 6]))
    return;
  // A SELECT before it can only sit in a comment of the head; without an
  // 's' there, none does, and the search may start at p.
  const bool head_may_match =
      p != 0 && (std::memchr(sql.data(), 's', p) || std::memchr(sql.data(), 'S', p));
  const auto m = head_may_match ? detail::find_select_list(sql) : detail::match_select_at(sql, p);
  // No list, the empty one, or a match in the head: nothing to reorder.
  if (!m || m->p != p || m->q == m->r) return;
  plan(*m);
}

void SortedSelectList::plan(const detail::SelectMatch& m) {
  const std::string_view s = sql_;
  const std::string_view list = s.substr(m.q, m.r - m.q);
  // Long lists get their exact size up front.
  if (list.size() >= 1024)
    items_.reserve(static_cast<std::size_t>(std::count(list.begin(), list.end(), ',')) + 1);
  if (!detail::split_list(list, items_)) return;
  if (!detail::tail_is_safe(s.substr(m.r))) return;

  const std::size_t start = items_start(list);
  if (start == npos || start == list.size() || leads_with_modifier(list, start)) return;
  // No top-level comma stands inside the modifier, so it lies in item 0.
  const std::size_t first_end = items_[0].off + items_[0].len;
  if (first_end < start) return;
  items_[0] = {start, first_end - start, 0};

  std::size_t joined = 0;
  for (Item& it : items_) {
    while (it.len && detail::is_trim(list[it.off])) ++it.off, --it.len;
    while (it.len && detail::is_trim(list[it.off + it.len - 1])) --it.len;
    // T-SQL's SELECT @v = expr assigns in item order.
    if (it.len && list[it.off] == '@' &&
        std::memchr(list.data() + it.off, '=', it.len) != nullptr)
      return;
    it.off -= start;
    joined += it.len;
  }
  joined += 2 * (items_.size() - 1);

  // One folded copy of the items; comparisons read it, output reads `list`.
  // Each item's first 8 folded bytes, read big-endian and zero padded, make
  // a key that settles most comparisons without touching the bytes.
  const std::string_view rest = list.substr(start);
  // Short lists fold into the stack.
  char small[512 + kPad];
  std::unique_ptr<char[]> big;
  char* folded = small;
  if (rest.size() + kPad > sizeof small) {
    big = std::make_unique_for_overwrite<char[]>(rest.size() + kPad);
    folded = big.get();
  }
  fold_copy(rest.data(), rest.size(), folded);
  for (Item& it : items_) it.key = sort_key(folded, it);
  std::sort(items_.begin(), items_.end(), [folded](const Item& a, const Item& b) {
    if (a.key != b.key) return a.key < b.key;
    const std::size_t k = std::min(a.len, b.len);
    const int c = k > 8 ? std::memcmp(folded + a.off + 8, folded + b.off + 8, k - 8) : 0;
    return c < 0 || (c == 0 && a.len < b.len);
  });

  // A modifier with no blank after it ("DISTINCT(b)") would fuse with a
  // first item that starts like a word.
  const Item& first = items_.front();
  if (start > 0 && detail::is_ident(list[start - 1]) && first.len &&
      detail::is_ident(rest[first.off]))
    return;

  items_at_ = rest.data();
  head_ = m.q + start;
  joined_ = joined;
  tail_ = m.r;
  changes_ = true;
}

std::size_t SortedSelectList::size() const {
  return changes_ ? head_ + joined_ + (sql_.size() - tail_) : sql_.size();
}

void SortedSelectList::write(char* out) const {
  if (!changes_) {
    std::memcpy(out, sql_.data(), sql_.size());
    return;
  }
  std::memcpy(out, sql_.data(), head_);
  char* o = out + head_;
  const Item* it = items_.begin();
  for (std::size_t k = 0; k < items_.size(); ++k) {
    if (k) {
      std::memcpy(o, ", ", 2);
      o += 2;
    }
    copy_short(o, items_at_ + it[k].off, it[k].len);
    o += it[k].len;
  }
  std::memcpy(o, sql_.data() + tail_, sql_.size() - tail_);
}

std::string sort_select_list(std::string_view sql) {
  const SortedSelectList sorted(sql);
  if (!sorted.changes()) return std::string(sql);
  std::string out(sorted.size(), '\0');
  sorted.write(out.data());
  return out;
}

}  // namespace dravik

std::string dravik_sort_query(const std::string& sql) {
  return dravik::sort_select_list(sql);
}
