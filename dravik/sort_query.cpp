#include "dravik/sort_query.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "dravik/internal/head_check.h"
#include "dravik/internal/item_model.h"
#include "dravik/internal/item_order.h"
#include "dravik/internal/leading_modifier.h"
#include "dravik/internal/output_names.h"
#include "dravik/internal/select_scan.h"
#include "dravik/internal/sql_bytes.h"
#include "dravik/internal/tail_check.h"

namespace dravik {
namespace {

using detail::Item;
using detail::Reason;
constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t kWriteAhead = 16;

// Whether `items`, in the order they stand, joined with ", " are `rest`.
bool joined_as_they_stand(const detail::ItemList& items, std::string_view rest) {
  std::size_t end = 0;
  for (const Item& it : items) {
    if (end != 0 && (it.off != end + 2 || rest[end] != ',' || rest[end + 1] != ' ')) return false;
    end = it.off + it.len;
  }
  return items.begin()->off == 0 && end == rest.size();
}

}  // namespace

SortedSelectList::SortedSelectList(std::string_view sql) : sql_(sql) {
  reason_ = plan();
  changes_ = reason_ == Reason::kRewritten;
}

Reason SortedSelectList::plan() {
  const std::string_view sql = sql_;
  // Only a statement that opens with its SELECT can change, so most others
  // are settled without a search.
  const detail::Head head = detail::neutral_head(sql);
  const std::size_t p = head.end;
  if (sql.size() - p < 7 || !detail::letters_at(sql.data() + p, "select") ||
      !detail::is_space(sql[p + 6]))
    return head.refused != Reason::kNone ? head.refused : Reason::kHead;
  if (sql.size() > detail::kLongestStatement) return Reason::kTooLong;
  // Engines stop reading at a NUL, or refuse it, wherever it stands.
  if (std::memchr(sql.data(), 0, sql.size()) != nullptr) return Reason::kNul;
  // A SELECT before it can only sit in a comment of the head; without an
  // 's' there, none does. One that the search would find there is left
  // alone with the statement.
  if (p != 0 && (std::memchr(sql.data(), 's', p) || std::memchr(sql.data(), 'S', p))) {
    const auto m = detail::find_select_list(sql);
    if (m && m->p < p) return Reason::kHead;
  }
  std::size_t q = p + 6;
  while (q < sql.size() && detail::is_trim(sql[q])) ++q;
  // VT and FF after SELECT: whitespace to some engines only.
  if (q < sql.size() && detail::is_space(sql[q])) return Reason::kWhitespace;
  return plan_list(q);
}

// Inline: most calls return on the first item, moved.
inline bool SortedSelectList::same_as_input(std::string_view rest) const {
  if (joined_ != rest.size()) return false;
  std::size_t pos = 0;
  for (const Item& it : items_) {
    if (&it != items_.begin()) {
      if (rest.compare(pos, 2, ", ") != 0) return false;
      pos += 2;
    }
    // An item in its place is its own bytes; a moved one mostly differs in
    // its first byte, which spares the call.
    if (it.off != pos && (rest[pos] != items_at_[it.off] ||
                          std::memcmp(rest.data() + pos, items_at_ + it.off, it.len) != 0))
      return false;
    pos += it.len;
  }
  return true;
}

Reason SortedSelectList::plan_list(std::size_t q) {
  const std::string_view s = sql_;
  // The list runs from the first byte after SELECT's blanks to the FROM
  // outside brackets, over as many lines as it takes.
  const std::string_view from_q = s.substr(q);
  detail::ListModel names;
  if (const Reason r = detail::read_list(from_q, items_, names); r != Reason::kNone) return r;
  const std::string_view list = from_q.substr(0, names.list_len);
  if (const Reason r = detail::list_rules(list, names, items_); r != Reason::kNone) return r;
  const std::size_t start = detail::items_start(list);
  if (start == npos || start == list.size() || detail::leads_with_modifier(list, start))
    return Reason::kModifier;
  // No top-level comma stands inside the prefix (DISTINCT, ALL, comments),
  // so it lies in item 0, which may end in the prefix's blanks: then it is
  // empty. Items come trimmed, and `start` is at no blank.
  std::size_t first_end = items_[0].off + items_[0].len;
  if (first_end < start) {
    for (std::size_t k = first_end; k < start; ++k)
      if (!detail::is_trim(list[k])) return Reason::kModifier;
    first_end = start;
  }
  items_[0] = {detail::to_offset(start), detail::to_offset(first_end - start), items_[0].key};

  // A trailing comma is dropped: "SELECT a, FROM t" fails in PostgreSQL
  // and SQLite, and "SELECT a FROM t" runs.
  if (list.back() == ',') return Reason::kEmptyItem;
  std::size_t joined = 0;
  for (const Item& it : items_) {
    if (it.len == 0) return Reason::kEmptyItem;
    joined += it.len;
  }
  // Most lists open with their first item: nothing to move.
  if (start != 0)
    for (Item& it : items_) it.off -= detail::to_offset(start);
  joined += 2 * (items_.size() - 1);

  const std::string_view rest = list.substr(start);
  // A list that is already sorted, with ", " between its items, comes out
  // byte for byte as it went in, so no rule about the rest of the statement
  // or its names can matter: a statement sorted before (by this function)
  // is settled here.
  if (detail::first_bytes_in_order(items_, rest.data()) && joined_as_they_stand(items_, rest) &&
      detail::items_in_order(items_, rest.data()))
    return Reason::kInOrder;

  const bool distinct = names.distinct;
  if (const Reason r =
          detail::check_tail(from_q.substr(list.size()), distinct, names.windows >= 1, q + list.size());
      r != Reason::kNone)
    return r;

  // One folded copy of the items; comparisons read it, output reads `list`.
  // Short lists fold into the stack.
  char small[512 + detail::kFoldPad];
  std::unique_ptr<char[]> big;
  char* folded = small;
  if (rest.size() + detail::kFoldPad > sizeof small) {
    big = std::make_unique_for_overwrite<char[]>(rest.size() + detail::kFoldPad);
    folded = big.get();
  }
  // MariaDB compares names with case and accents folded beyond ASCII ("İ"
  // is "i", "é" is "e"): where a name holds such a byte, names compare by
  // that key, written over a copy of the folded text.
  std::unique_ptr<char[]> keys;
  const char* name_text = folded;
  if (detail::fold_copy(rest.data(), rest.size(), folded)) {
    keys = std::make_unique_for_overwrite<char[]>(rest.size() + detail::kFoldPad);
    std::memcpy(keys.get(), folded, rest.size() + detail::kFoldPad);
    detail::key_wide_names(names, list, start, keys.get());
    name_text = keys.get();
  }
  if (const Reason r = detail::output_names_clash(names, items_, name_text, folded, start); r != Reason::kNone)
    return r;
  detail::sort_items(items_, rest.data(), folded);

  // A modifier with no blank after it ("DISTINCT(b)") would fuse with a
  // first item that starts like a word; an item that opens with DISTINCT,
  // ALL or TOP would become the SELECT's modifier, and one that opens with
  // ON would turn a leading DISTINCT into DISTINCT ON.
  const Item& first = items_.front();
  if (start > 0 && detail::is_ident(list[start - 1]) && detail::is_ident(rest[first.off]))
    return Reason::kModifier;
  if (first.off != 0 && (detail::leads_with_modifier(rest, first.off) ||
                         (distinct && detail::word_at(rest, first.off, "on"))))
    return Reason::kModifier;

  items_at_ = rest.data();
  head_ = q + start;
  joined_ = joined;
  tail_ = q + list.size();
  return same_as_input(rest) ? Reason::kInOrder : Reason::kRewritten;
}

std::size_t SortedSelectList::size() const {
  return changes_ ? head_ + joined_ + (sql_.size() - tail_) : sql_.size();
}

void SortedSelectList::write(char* out) const {
  if (!changes_) {
    std::memcpy(out, sql_.data(), sql_.size());
    return;
  }
  detail::copy_short(out, sql_.data(), head_);
  char* o = out + head_;
  const Item* it = items_.begin();
  const std::size_t n = items_.size();
  for (std::size_t k = 0; k < n; ++k) {
    // Sorted, a long list's items lie all over it: their bytes are fetched
    // some items ahead, not waited on one by one.
    if (k + kWriteAhead < n) __builtin_prefetch(items_at_ + it[k + kWriteAhead].off);
    if (k) {
      std::memcpy(o, ", ", 2);
      o += 2;
    }
    detail::copy_short(o, items_at_ + it[k].off, it[k].len);
    o += it[k].len;
  }
  detail::copy_short(o, sql_.data() + tail_, sql_.size() - tail_);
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
