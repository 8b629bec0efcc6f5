#include "dravik/internal/output_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "dravik/internal/item_order.h"

namespace dravik::detail {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Two uses in different items, of one name, clash when both may name an
// output, or when one is an alias the other reads; `same_column` says
// whether the two items are one plain name up to case.
template <class SameColumn>
bool clash(const NameUse& a, const NameUse& b, SameColumn same_column) {
  if (a.item == b.item) return false;
  const bool a_out = a.role != NameUse::kMention, b_out = b.role != NameUse::kMention;
  if (a_out && b_out) return !(a.plain && b.plain && same_column(a.item, b.item));
  return (a.role == NameUse::kAlias && !b_out) || (b.role == NameUse::kAlias && !a_out);
}

}  // namespace

bool output_names_clash(const ListNames& names, const ItemList& items, const char* folded,
                        std::size_t base) {
  if (items.size() < 2) return false;
  if (names.stars != 0 || names.unnamed >= 2 || names.string_aliases != 0) return true;
  const NameUse* u = names.uses.begin();
  std::size_t n = names.uses.size();
  std::size_t first = 0;
  while (first < n && u[first].off < base) ++first;  // DISTINCT ON (...) names
  auto text = [&](const NameUse& x) { return std::string_view(folded + (x.off - base), x.len); };
  auto same_column = [&](std::size_t i, std::size_t j) {
    const Item &a = items[i], &b = items[j];
    return a.len == b.len && std::memcmp(folded + a.off, folded + b.off, a.len) == 0;
  };
  if (n - first <= 16) {
    for (std::size_t i = first; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j)
        if (u[i].len == u[j].len && clash(u[i], u[j], same_column) && text(u[i]) == text(u[j]))
          return true;
    return false;
  }
  // Many names: sort them by text and check each run of equal ones once.
  // The sort moves small keys (the first 8 folded bytes, the length), so a
  // long list costs no cache miss per comparison.
  struct Key {
    std::uint64_t head;
    std::size_t len;
    const NameUse* use;
  };
  const std::size_t m = n - first;
  auto order = std::make_unique_for_overwrite<Key[]>(m);
  for (std::size_t k = 0; k < m; ++k) {
    const NameUse* x = u + first + k;
    order[k] = {folded_head(folded + (x->off - base), x->len), x->len, x};
  }
  auto less = [&](const Key& a, const Key& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.len != b.len) return a.len < b.len;
    return a.len > 8 && text(*a.use).substr(8) < text(*b.use).substr(8);
  };
  auto same = [&](const Key& a, const Key& b) { return !less(a, b) && !less(b, a); };
  std::sort(order.get(), order.get() + m, less);
  for (std::size_t k = 0; k < m;) {
    std::size_t out_item = kNone, alias_item = kNone, mention_item = kNone;
    bool mentions_in_two = false, out_plain = false;
    std::size_t j = k;
    for (; j < m && same(order[j], order[k]); ++j) {
      const NameUse& x = *order[j].use;
      if (x.role != NameUse::kMention) {
        if (out_item != kNone && out_item != x.item &&
            !(x.plain && out_plain && same_column(out_item, x.item)))
          return true;
        out_item = x.item;
        out_plain = x.plain;
        if (x.role == NameUse::kAlias) alias_item = x.item;
      } else if (mention_item == kNone) {
        mention_item = x.item;
      } else if (mention_item != x.item) {
        mentions_in_two = true;
      }
    }
    if (alias_item != kNone && mention_item != kNone &&
        (mentions_in_two || mention_item != alias_item))
      return true;
    k = j;
  }
  return false;
}

}  // namespace dravik::detail
