#include "dravik/internal/output_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "dravik/internal/item_order.h"
#include "dravik/internal/name_key.h"

namespace dravik::detail {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// A few uses are compared pair by pair, up to kHashedUses through a table
// of kBuckets chains (their indexes fit a byte), more through a sort.
constexpr std::size_t kPairedUses = 8;
constexpr std::size_t kHashedUses = 64;
constexpr std::size_t kBuckets = 128;

bool is_output(const NameUse& u) { return u.role == NameUse::kOutput || u.role == NameUse::kAlias; }

// Two uses in different items, of one name, clash when both may name an
// output, when one is an alias the other reads, or when a subquery reads
// the other's derived name or qualified column; `same_column` says whether
// the two items are one plain name up to case.
template <class SameColumn>
bool clash(const NameUse& a, const NameUse& b, SameColumn same_column) {
  if (a.item == b.item || a.role == NameUse::kIgnored || b.role == NameUse::kIgnored) return false;
  const bool a_out = is_output(a), b_out = is_output(b);
  if (a_out && b_out) return !(a.plain && b.plain && same_column(a.item, b.item));
  if (!a_out && !b_out) return false;
  const NameUse& out = a_out ? a : b;
  const NameUse& reader = a_out ? b : a;
  if (out.role == NameUse::kAlias) return true;
  return reader.role == NameUse::kSubMention && !(out.plain && !out.qualified);
}

// The output use a marked item stands for: the part of its text (`folded`
// at the item's offsets) after its last '.'. Its qualifiers bind to tables.
NameUse marked_column_use(const ItemList& items, std::size_t k, const char* folded, std::size_t base) {
  const Item& it = items[k];
  const bool qualified = it.key == kQualifiedColumn;
  std::size_t name = qualified ? it.len : 0;  // where the name starts in the item
  while (name > 0 && folded[it.off + name - 1] != '.') --name;
  return {to_offset(it.off + name + base), to_offset(it.len - name), to_offset(k), NameUse::kOutput, true,
          qualified, true};
}

// Whether uses `i` and `j` of names_clash_of_uses(), numbered as its few
// names are (k for a use, uses + k for item k's column), whose first 8
// bytes and lengths are equal, clash. Out of line: rare.
[[gnu::noinline]] bool pair_clashes(const ListModel& names, const ItemList& items, const char* text_of,
                                    const char* folded, std::size_t base, Offset i, Offset j) {
  const std::size_t n = names.uses.size();
  const auto use_at = [&](Offset k) {
    return k < n ? names.uses[k] : marked_column_use(items, k - n, folded, base);
  };
  const NameUse a = use_at(i), b = use_at(j);
  if (a.len > 8 && std::memcmp(text_of + (a.off - base) + 8, text_of + (b.off - base) + 8, a.len - 8) != 0)
    return false;
  return clash(a, b, [&](std::size_t x, std::size_t y) {
    const Item &p = items[x], &q = items[y];
    return p.len == q.len && std::memcmp(folded + p.off, folded + q.off, p.len) == 0;
  });
}

// output_names_clash() for many names. Every use but the ignored ones, and
// every qualified column's output, is sorted by text, and each run of
// equal texts is checked once: its outputs against each other, then its
// readers against them. A plain column may clash only with an output of
// another column of its name (no reader binds to it by mistake, and two of
// one name are one column), so each is looked up among the sorted ones,
// not sorted with them. The sort moves 12-byte keys (the first 7 folded
// bytes and the length up to 255, then the use), so names of up to 7 bytes
// cost no look-up of their text per comparison, and plain columns none.
[[gnu::noinline]] Reason many_names_clash(const ListModel& names, const ItemList& items, const char* text_of,
                      const char* folded, std::size_t base) {
  const NameUse* const u = names.uses.begin();
  const std::size_t n = names.uses.size();
  // Uses are numbered as in `u`, then the marked columns as n + item; the
  // top bit of a key's number marks a reader, so that in a run of equal
  // texts the outputs come first.
  constexpr Offset kReader = Offset{1} << 31;
  if (n + items.size() >= kReader) return Reason::kTooManyNames;
  const auto use_at = [&](Offset k) {
    k &= ~kReader;
    return k < n ? u[k] : marked_column_use(items, k - n, folded, base);
  };
  const auto same_column = [&](std::size_t i, std::size_t j) {
    const Item &a = items[i], &b = items[j];
    return a.len == b.len && std::memcmp(folded + a.off, folded + b.off, a.len) == 0;
  };
  struct Key {
    std::uint32_t hi, lo;  // the first 7 folded bytes, then the length up to 255
    Offset use;
  };
  const auto key_of = [&](std::size_t k, const NameUse& x) {
    const std::uint64_t head = (folded_head(text_of + (x.off - base), x.len) & ~std::uint64_t{0xff}) |
                               (x.len < 255 ? x.len : 255);
    return Key{static_cast<std::uint32_t>(head >> 32), static_cast<std::uint32_t>(head),
               to_offset(k) | (is_output(x) ? 0 : kReader)};
  };
  const auto sorted_with = [&](std::size_t k) {
    return k < n ? u[k].off >= base && u[k].role != NameUse::kIgnored : items[k - n].key == kQualifiedColumn;
  };
  std::size_t m = 0;
  for (std::size_t k = 0; k < n + items.size(); ++k) m += sorted_with(k);
  if (over_budget(items.size(), n, names.budget, m)) return Reason::kTooManyNames;
  auto keys = std::make_unique_for_overwrite<Key[]>(m);
  std::size_t filled = 0;
  for (std::size_t k = 0; k < n + items.size(); ++k)
    if (sorted_with(k)) keys[filled++] = key_of(k, use_at(to_offset(k)));
  // Past the first 7 bytes: the texts, read only for longer names.
  const auto rest = [&](const Key& x) {
    const NameUse use = use_at(x.use);
    return std::string_view(text_of + (use.off - base), use.len).substr(7);
  };
  const auto text_less = [&](const Key& a, const Key& b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    return (a.lo & 0xff) >= 8 && rest(a) < rest(b);
  };
  const auto same = [&](const Key& a, const Key& b) {
    return a.hi == b.hi && a.lo == b.lo && ((a.lo & 0xff) < 8 || rest(a) == rest(b));
  };
  std::sort(keys.get(), keys.get() + m, [&](const Key& a, const Key& b) {
    if (text_less(a, b)) return true;
    if (text_less(b, a)) return false;
    return (a.use & kReader) < (b.use & kReader);
  });
  constexpr Offset kNoItem = static_cast<Offset>(-1);
  for (std::size_t k = 0; k < m;) {
    std::size_t j = k + 1;
    while (j < m && same(keys[k], keys[j])) ++j;
    // The run's outputs: one item, or plain columns that are one up to
    // case; what a reader of the name then meets.
    Offset run_item = kNoItem;  // the run's one item, or kNoItem for several
    Offset last_item = kNoItem;  // that of the output before
    bool outputs = false, alias = false, binds_sub = false, last_plain = false;
    std::size_t r = k;
    for (; r < j && !(keys[r].use & kReader); ++r) {
      const NameUse x = use_at(keys[r].use);
      if (outputs && last_item != x.item && !(x.plain && last_plain && same_column(last_item, x.item)))
        return Reason::kNames;
      run_item = !outputs || run_item == x.item ? x.item : kNoItem;
      alias |= x.role == NameUse::kAlias;
      binds_sub |= x.role == NameUse::kAlias || !x.plain || x.qualified;
      last_item = x.item;
      last_plain = x.plain;
      outputs = true;
    }
    if (outputs)
      for (; r < j; ++r) {
        const NameUse x = use_at(keys[r].use);
        if (x.item == run_item) continue;
        if (alias) return Reason::kNames;
        if (x.role == NameUse::kSubMention && binds_sub) return Reason::kNames;
      }
    k = j;
  }
  // The plain columns: the first of a run is an output when it has any,
  // and past the check above, either the run's only output or one of
  // several plain columns that are one up to case.
  const Key* const end = keys.get() + m;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (items[k].key != kPlainColumn) continue;
    const NameUse x = use_at(to_offset(n + k));
    const Key key = key_of(n + k, x);
    const Key* hit = std::lower_bound(static_cast<const Key*>(keys.get()), end, key, text_less);
    if (hit == end || (hit->use & kReader) || !same(*hit, key)) continue;
    const NameUse out = use_at(hit->use);
    if (!(out.plain && same_column(out.item, k))) return Reason::kNames;
  }
  return Reason::kNone;
}

}  // namespace

Reason names_clash_of_uses(const ListModel& names, const ItemList& items, const char* text_of,
                           const char* folded, std::size_t base) {
  const NameUse* const u = names.uses.begin();
  const std::size_t n = names.uses.size();
  std::size_t first = 0;
  while (first < n && u[first].off < base) ++first;  // DISTINCT ON (...) names
  const std::size_t qualified = names.marks[kQualifiedColumn];
  const std::size_t marked = names.marks[kPlainColumn] + qualified;
  if (n - first + marked > kHashedUses) {
    // Columns alone, unqualified and unquoted (each item all its name): two
    // with one name are one column up to case, which never clashes, so the
    // commonest wide list costs no sort. Names keyed beyond ASCII compare
    // otherwise than columns.
    if (text_of == folded && qualified == 0 &&
        std::all_of(u + first, u + n, [&](const NameUse& x) {
          const Item& it = items[x.item];
          return x.role == NameUse::kOutput && x.plain && !x.qualified && x.off - base == it.off &&
                 x.len == it.len;
        }))
      return Reason::kNone;
    return many_names_clash(names, items, text_of, folded, base);
  }
  if (n - first + marked <= kPairedUses) {
    // A few names: each pair by its first 8 bytes and length, and those
    // equal in full, but two readers (one name mentioned in several items),
    // which never clash. Their uses are read in place: j for u[j], n + k
    // for item k's column.
    const auto is_output_at = [&](Offset k) { return k >= n || is_output(u[k]); };
    std::uint64_t heads[kPairedUses];
    Offset lens[kPairedUses], who[kPairedUses];
    std::size_t m = 0;
    for (std::size_t j = first; j < n; ++j) {
      if (u[j].role == NameUse::kIgnored) continue;
      heads[m] = folded_head(text_of + (u[j].off - base), u[j].len);
      lens[m] = u[j].len;
      who[m++] = to_offset(j);
    }
    if (marked != 0)
      for (std::size_t k = 0; k < items.size(); ++k) {
        if (items[k].key == kNoMark) continue;
        const NameUse x = marked_column_use(items, k, folded, base);
        heads[m] = folded_head(text_of + (x.off - base), x.len);
        lens[m] = x.len;
        who[m++] = to_offset(n + k);
      }
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = i + 1; j < m; ++j) {
        if (heads[i] == heads[j] && lens[i] == lens[j] && (is_output_at(who[i]) || is_output_at(who[j])) &&
            pair_clashes(names, items, text_of, folded, base, who[i], who[j]))
          return Reason::kNames;
      }
    return Reason::kNone;
  }
  // The outputs (the uses that may name one, and the marked columns') go
  // into a small table, chained by bucket, each checked against the earlier
  // ones of its bucket as it goes in; then each reader is looked up among
  // them, when one of them may clash (two readers never do). The table
  // holds each output's first 8 bytes and its use; the marked columns'
  // uses are written beside it.
  struct Out {
    std::uint64_t head;  // the first 8 bytes of its text
    const NameUse* use;
  };
  Out outs[kHashedUses];
  NameUse columns[kHashedUses];
  std::uint8_t bucket[kBuckets];
  std::uint8_t next[kHashedUses];
  std::memset(bucket, 0xff, sizeof bucket);
  std::size_t m = 0;
  const auto bucket_of = [](std::uint64_t head, Offset len) {
    return static_cast<std::size_t>((head + len) * 0x9e3779b97f4a7c15ull >> 57);
  };
  // Equal texts: the first 8 folded bytes, then the rest.
  const auto same_text = [&](const Out& x, std::uint64_t head, const NameUse& o) {
    return x.head == head && x.use->len == o.len &&
           (o.len <= 8 ||
            std::memcmp(text_of + (x.use->off - base) + 8, text_of + (o.off - base) + 8, o.len - 8) == 0);
  };
  const auto same_column = [&](std::size_t i, std::size_t j) {
    const Item &a = items[i], &b = items[j];
    return a.len == b.len && std::memcmp(folded + a.off, folded + b.off, a.len) == 0;
  };
  // Two outputs of one text in different items clash unless both are plain
  // columns that are one up to case.
  const auto add = [&](const NameUse& o) {
    const std::uint64_t head = folded_head(text_of + (o.off - base), o.len);
    const std::size_t b = bucket_of(head, o.len);
    for (std::uint8_t k = bucket[b]; k != 0xff; k = next[k]) {
      const NameUse& x = *outs[k].use;
      if (x.item != o.item && same_text(outs[k], head, o) &&
          !(x.plain && o.plain && same_column(x.item, o.item)))
        return true;
    }
    outs[m] = {head, &o};
    next[m] = bucket[b];
    bucket[b] = static_cast<std::uint8_t>(m++);
    return false;
  };
  // The readers' indexes, for the second pass.
  std::uint8_t readers[kHashedUses];
  std::size_t r = 0;
  bool alias = false, sub_mentions = false, binds_sub = false;
  for (std::size_t j = first; j < n; ++j) {
    const NameUse& x = u[j];
    if (x.role == NameUse::kIgnored) continue;
    if (x.role == NameUse::kMention || x.role == NameUse::kSubMention) {
      sub_mentions |= x.role == NameUse::kSubMention;
      readers[r++] = static_cast<std::uint8_t>(j - first);
      continue;
    }
    const bool is_alias = x.role == NameUse::kAlias;
    alias |= is_alias;
    binds_sub |= is_alias || !x.plain || x.qualified;
    if (add(x)) return Reason::kNames;
  }
  if (marked != 0) {
    std::size_t c = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (items[k].key == kNoMark) continue;
      columns[c] = marked_column_use(items, k, folded, base);
      binds_sub |= columns[c].qualified;
      if (add(columns[c++])) return Reason::kNames;
    }
  }
  // A mention binds to an alias only; a subquery's also to a derived name
  // or a qualified column's.
  if (!alias && !(binds_sub && sub_mentions)) return Reason::kNone;
  for (std::size_t k = 0; k < r; ++k) {
    const NameUse& x = u[first + readers[k]];
    const bool sub = x.role == NameUse::kSubMention;
    const std::uint64_t head = folded_head(text_of + (x.off - base), x.len);
    for (std::uint8_t i = bucket[bucket_of(head, x.len)]; i != 0xff; i = next[i]) {
      const NameUse& o = *outs[i].use;
      if (o.item != x.item && same_text(outs[i], head, x) &&
          (o.role == NameUse::kAlias || (sub && !(o.plain && !o.qualified))))
        return Reason::kNames;
    }
  }
  return Reason::kNone;
}

void key_wide_names(ListModel& model, std::string_view l, std::size_t base, char* text) {
  for (NameUse& u : model.uses) {
    if (u.role == NameUse::kIgnored || u.off < base) continue;
    const std::string_view name = l.substr(u.off, u.len);
    if (std::none_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      continue;
    u.len = name_key(name, text + (u.off - base));
  }
}

}  // namespace dravik::detail
