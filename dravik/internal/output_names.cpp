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

}  // namespace

bool output_names_clash(const ListModel& names, const ItemList& items, const char* text_of,
                        const char* folded, std::size_t base) {
  if (items.size() < 2) return false;
  if (names.expansions != 0 || names.unnamed >= 2 || names.string_aliases != 0 ||
      names.derived_twice || (names.odd_names != 0 && names.text_named != 0))
    return true;
  const NameUse* u = names.uses.begin();
  std::size_t n = names.uses.size();
  std::size_t first = 0;
  while (first < n && u[first].off < base) ++first;  // DISTINCT ON (...) names
  auto text = [&](const NameUse& x) { return std::string_view(text_of + (x.off - base), x.len); };
  auto same_column = [&](std::size_t i, std::size_t j) {
    const Item &a = items[i], &b = items[j];
    return a.len == b.len && std::memcmp(folded + a.off, folded + b.off, a.len) == 0;
  };
  // Equal texts: the first 8 folded bytes, then the rest.
  auto same_text = [&](const NameUse& a, std::uint64_t a_head, const NameUse& b,
                       std::uint64_t b_head) {
    return a_head == b_head &&
           (a.len <= 8 ||
            std::memcmp(text_of + (a.off - base) + 8, text_of + (b.off - base) + 8, a.len - 8) == 0);
  };
  auto head_of = [&](const NameUse& x) { return folded_head(text_of + (x.off - base), x.len); };
  // Columns alone, unqualified and unquoted (each item all its name): two
  // with one name are one column up to case, which never clashes, so the
  // commonest wide list costs no sort. Names keyed beyond ASCII compare
  // otherwise than columns.
  if (text_of == folded &&
      std::all_of(u + first, u + n, [&](const NameUse& x) {
        const Item& it = items[x.item];
        return x.role == NameUse::kOutput && x.plain && !x.qualified && x.off - base == it.off &&
               x.len == it.len;
      }))
    return false;
  // Else the bare columns (their items' trimmed texts) join the other
  // names as uses.
  NameList all;
  bool bare_columns = false;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (items[k].key != kBareColumn) continue;
    if (!bare_columns) all.append(u, n);
    bare_columns = true;
    all.push_back({to_offset(items[k].off + base), items[k].len, to_offset(k), NameUse::kOutput, true,
                   false, true});
  }
  if (bare_columns) {
    u = all.begin();
    n = all.size();
  }
  if (n - first <= kPairedUses) {
    for (std::size_t i = first; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j)
        if (u[i].len == u[j].len && same_text(u[i], head_of(u[i]), u[j], head_of(u[j])) &&
            clash(u[i], u[j], same_column))
          return true;
    return false;
  }
  if (n - first <= kHashedUses) {
    // The uses that may name an output go into a small table, chained by
    // bucket, each checked against the earlier ones of its bucket; then
    // each mention is looked up among them (two mentions never clash).
    std::uint64_t heads[kHashedUses];
    std::uint8_t bucket[kBuckets];
    std::uint8_t next[kHashedUses];
    std::memset(bucket, 0xff, sizeof bucket);
    auto bucket_of = [&](std::size_t j) {
      return static_cast<std::size_t>((heads[j - first] + u[j].len) * 0x9e3779b97f4a7c15ull >> 57);
    };
    auto clashes_in_bucket = [&](std::size_t j, std::size_t b) {
      for (std::uint8_t k = bucket[b]; k != 0xff; k = next[k]) {
        const NameUse& x = u[first + k];
        if (x.len == u[j].len && same_text(x, heads[k], u[j], heads[j - first]) &&
            clash(x, u[j], same_column))
          return true;
      }
      return false;
    };
    for (std::size_t j = first; j < n; ++j) {
      heads[j - first] = head_of(u[j]);
      if (!is_output(u[j])) continue;
      const std::size_t b = bucket_of(j);
      if (clashes_in_bucket(j, b)) return true;
      next[j - first] = bucket[b];
      bucket[b] = static_cast<std::uint8_t>(j - first);
    }
    for (std::size_t j = first; j < n; ++j)
      if ((u[j].role == NameUse::kMention || u[j].role == NameUse::kSubMention) &&
          clashes_in_bucket(j, bucket_of(j)))
        return true;
    return false;
  }
  // Many names: sort those that may name an output by text and check each
  // run of equal ones once, then look each reader up among them. The sort
  // moves small keys (the first 8 folded bytes, the length), so a long
  // list costs no cache miss per comparison.
  // 16 and 8 bytes: a list of one-letter items holds about one key per
  // two bytes of statement.
  struct Key {
    std::uint64_t head;
    Offset len;
    Offset use;  // index into `u`
  };
  // Per run of equal outputs, what a reader of that name meets.
  struct Run {
    Offset item;     // the run's one item, or kNoItem for several
    bool alias;      // it holds an alias
    bool binds_sub;  // it holds a name a subquery would bind to
  };
  constexpr Offset kNoItem = static_cast<Offset>(-1);
  const std::size_t m = n - first;
  auto keys = std::make_unique_for_overwrite<Key[]>(m);
  std::size_t outs = 0, readers = m;  // outputs fill the front, readers the back
  for (std::size_t k = first; k < n; ++k) {
    const NameUse* x = u + k;
    if (x->role == NameUse::kIgnored) continue;
    const Key key{head_of(*x), x->len, to_offset(k)};
    keys[is_output(*x) ? outs++ : --readers] = key;
  }
  auto less = [&](const Key& a, const Key& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.len != b.len) return a.len < b.len;
    return a.len > 8 && text(u[a.use]).substr(8) < text(u[b.use]).substr(8);
  };
  auto same = [&](const Key& a, const Key& b) { return !less(a, b) && !less(b, a); };
  const Key* const out_end = keys.get() + outs;
  std::sort(keys.get(), keys.get() + outs, less);
  auto runs = std::make_unique_for_overwrite<Run[]>(outs);
  for (std::size_t k = 0; k < outs;) {
    Run run{kNoItem, false, false};
    std::size_t out_item = kNone;
    bool out_plain = false;
    std::size_t j = k;
    for (; j < outs && same(keys[j], keys[k]); ++j) {
      const NameUse& x = u[keys[j].use];
      if (out_item != kNone && out_item != x.item &&
          !(x.plain && out_plain && same_column(out_item, x.item)))
        return true;
      run.item = (j == k || run.item == x.item) ? x.item : kNoItem;
      run.alias |= x.role == NameUse::kAlias;
      run.binds_sub |= x.role == NameUse::kAlias || !x.plain || x.qualified;
      out_item = x.item;
      out_plain = x.plain;
    }
    runs[k] = run;
    k = j;
  }
  // Past the runs' check, a run of several items holds plain columns only,
  // and an alias stands in a run of its own item.
  for (std::size_t k = readers; k < m; ++k) {
    const Key* hit = std::lower_bound(static_cast<const Key*>(keys.get()), out_end, keys[k], less);
    if (hit == out_end || !same(*hit, keys[k])) continue;
    const Run& run = runs[static_cast<std::size_t>(hit - keys.get())];
    const NameUse& reader = u[keys[k].use];
    if (run.item == reader.item) continue;
    if (run.alias) return true;
    if (reader.role == NameUse::kSubMention && run.binds_sub) return true;
  }
  return false;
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
