#include "dravik/internal/item_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dravik/internal/sql_bytes.h"

namespace dravik::detail {
namespace {

std::uint64_t fold_word(std::uint64_t x) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
  const std::uint64_t low = x & kLow7;
  const std::uint64_t at_least_a = low + 0x3f3f3f3f3f3f3f3full;  // 0x80 - 'A'
  const std::uint64_t past_z = low + 0x2525252525252525ull;      // 0x80 - ('Z' + 1)
  const std::uint64_t upper = at_least_a & ~past_z & ~x & kHigh;
  return x | upper >> 2;
}

// Sixteen bytes at a time (the compiler's vector extension: SSE2 or NEON
// where the target has them), the last sixteen again where they overlap:
// same bytes out.
bool fold_copy16(const char* src, std::size_t n, char* dst) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  Bytes high{};
  const auto fold16 = [&](std::size_t k) {
    Bytes v;
    std::memcpy(&v, src + k, 16);
    high |= v;
    // 'A'..'Z' plus 63 are the signed bytes below -102, and no other byte:
    // one signed comparison where an unsigned one takes two.
    using Signed = signed char __attribute__((vector_size(16)));
    const Bytes upper = reinterpret_cast<Bytes>(reinterpret_cast<Signed>(v + 63) < -102);
    v |= upper & 0x20;
    std::memcpy(dst + k, &v, 16);
  };
  std::size_t k = 0;
  for (; k + 32 <= n; k += 32) {  // two at a time: half the loop's tests
    fold16(k);
    fold16(k + 16);
  }
  if (k + 16 <= n) {
    fold16(k);
    k += 16;
  }
  if (k < n) fold16(n - 16);
  std::uint64_t halves[2];
  std::memcpy(halves, &high, 16);
  return ((halves[0] | halves[1]) & 0x8080808080808080ull) != 0;
}

}  // namespace

// A byte gets 0x20 added when it lies in 'A'..'Z': sixteen at a time in
// long texts, else eight at a time where its low 7 bits lie there and its
// high bit is clear.
bool fold_copy(const char* src, std::size_t n, char* dst) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  if (n >= 16) {
    const bool wide = fold_copy16(src, n, dst);
    std::memset(dst + n, 0, kFoldPad);
    return wide;
  }
  std::uint64_t high = 0;
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t x;
    std::memcpy(&x, src + k, 8);
    high |= x;
    x = fold_word(x);
    std::memcpy(dst + k, &x, 8);
  }
  std::uint64_t x = 0;
  if (k < n && n >= 8) {
    // The last eight bytes again, overlapping the loop's: same bytes out.
    std::memcpy(&x, src + n - 8, 8);
    high |= x;
    x = fold_word(x);
    std::memcpy(dst + n - 8, &x, 8);
  } else {
    for (; k < n; ++k) {
      high |= static_cast<unsigned char>(src[k]);
      dst[k] = fold(src[k]);
    }
  }
  x = 0;
  static_assert(kFoldPad == sizeof x);
  std::memcpy(dst + n, &x, kFoldPad);
  return (high & kHigh) != 0;
}

namespace {

// Whether `a` sorts before `b` when the first `kHead` folded bytes of both
// are equal. Out of line: most comparisons end on the keys, and the sort's
// loops then keep no state for this.
template <std::size_t kHead>
__attribute__((noinline)) bool less_after_head(const Item& a, const Item& b, const char* raw, const char* folded) {
  const std::size_t k = std::min(a.len, b.len);
  const int c = k > kHead ? std::memcmp(folded + a.off + kHead, folded + b.off + kHead, k - kHead) : 0;
  if (c != 0) return c < 0;
  if (a.len != b.len) return a.len < b.len;
  // Equal when folded ("a" and "A", name and NAME): the raw bytes decide.
  return std::memcmp(raw + a.off, raw + b.off, a.len) < 0;
}

}  // namespace

namespace {

// The 4 folded bytes of `it` from `from` on, as a key (0 past its end).
std::uint32_t key_at(const Item& it, std::size_t from, const char* folded) {
  return it.len <= from ? 0u : static_cast<std::uint32_t>(folded_head(folded + it.off + from, it.len - from) >> 32);
}

// Items this far ahead get their bytes fetched while the current one's key
// is read: in a list of millions each key is a cache miss, and waiting on
// them one by one costs more than the sort.
constexpr std::size_t kAhead = 16;

// Deepest level sorted by keys alone; ties past it compare the bytes.
constexpr std::size_t kKeyedBytes = 16;

// Sorts [b, e), items whose first kFrom folded bytes are equal: by the next
// 4 as keys, read for all of them in one pass, then each run of equal keys
// one level down (a fixed number of levels: constant stack). A run where
// all keys are equal and every item ends within them is sorted at once.
template <std::size_t kFrom>
void sort_tied(Item* b, Item* e, const char* raw, const char* folded) {
  const std::size_t n = static_cast<std::size_t>(e - b);
  bool same = true, longer = false;
  for (std::size_t k = 0; k < n; ++k) {
    if (k + kAhead < n) __builtin_prefetch(folded + b[k + kAhead].off + kFrom);
    b[k].key = key_at(b[k], kFrom, folded);
    same &= b[k].key == b[0].key;
    longer |= b[k].len > kFrom + 4;
  }
  if constexpr (kFrom + 4 < kKeyedBytes) {
    if (!same) {
      std::sort(b, e, [](const Item& x, const Item& y) { return x.key < y.key; });
      for (Item* r = b; r < e;) {
        Item* q = r + 1;
        while (q < e && q->key == r->key) ++q;
        if (q - r > 1) sort_tied<kFrom + 4>(r, q, raw, folded);
        r = q;
      }
      return;
    }
    if (longer) return sort_tied<kFrom + 4>(b, e, raw, folded);
  }
  std::sort(b, e, [raw, folded](const Item& x, const Item& y) {
    if (x.key != y.key) return x.key < y.key;
    return less_after_head<kFrom + 4>(x, y, raw, folded);
  });
}

// Whether `b` (of `nb` bytes) sorts before `a`, in the order of the keys
// and less_after_head: folded bytes, then length, then raw bytes.
bool sorts_before(const char* b, std::size_t nb, const char* a, std::size_t na) {
  const std::size_t n = std::min(na, nb);
  for (std::size_t i = 0; i < n; ++i) {
    const auto fa = static_cast<unsigned char>(fold(a[i])), fb = static_cast<unsigned char>(fold(b[i]));
    if (fa != fb) return fb < fa;
  }
  if (na != nb) return nb < na;
  return std::memcmp(b, a, n) < 0;
}

}  // namespace

bool items_in_order(const ItemList& items, const char* raw) {
  const Item* const it = items.begin();
  for (std::size_t k = 1; k < items.size(); ++k)
    if (sorts_before(raw + it[k].off, it[k].len, raw + it[k - 1].off, it[k - 1].len)) return false;
  return true;
}

namespace {

// Lists this long or shorter are sorted by insertion, in place of
// std::sort and its set-up.
constexpr std::size_t kShortList = 16;

// Sorts each run of items of one head in a list sorted by heads
// (`head` beside the items), by insertion: each run stands in its first
// order, so the list ends as a stable sort by the whole comparison.
[[gnu::noinline]] void sort_head_ties(Item* first, const std::uint64_t* head, std::size_t n, const char* raw,
                                      const char* folded) {
  for (std::size_t b = 0; b < n;) {
    std::size_t e = b + 1;
    while (e < n && head[e] == head[b]) ++e;
    for (std::size_t i = b + 1; i < e; ++i) {
      const Item x = first[i];
      std::size_t j = i;
      for (; j > b && less_after_head<8>(x, first[j - 1], raw, folded); --j) first[j] = first[j - 1];
      first[j] = x;
    }
    b = e;
  }
}

// A short list sorted by its first 8 folded bytes, held beside the items
// so that a comparison is one of two numbers: names that share their first
// 4 bytes (sum(a), sum(b); s_store, s_state) are common, ones that share 8
// are not. The insertion sort keeps equal items in their order.
void sort_short(Item* first, std::size_t n, const char* raw, const char* folded) {
  std::uint64_t head[kShortList];
  for (std::size_t i = 0; i < n; ++i) head[i] = folded_head(folded + first[i].off, first[i].len);
  bool tied = false;
  for (std::size_t i = 1; i < n; ++i) {
    const Item x = first[i];
    const std::uint64_t h = head[i];
    std::size_t j = i;
    for (; j > 0 && h <= head[j - 1]; --j) {
      if (h == head[j - 1]) {
        tied = true;
        break;
      }
      first[j] = first[j - 1];
      head[j] = head[j - 1];
    }
    first[j] = x;
    head[j] = h;
  }
  if (tied) sort_head_ties(first, head, n, raw, folded);
}

// A long list: sorted by the first 4 bytes alone, then each run of equal
// ones by the next 4, and so on. Each item's later bytes are read once per
// level rather than once per comparison, which in a list of millions is a
// cache miss each. Out of line: the short lists' path stays small.
[[gnu::noinline]] void sort_long(Item* first, std::size_t n, const char* raw, const char* folded) {
  // The first 4 folded bytes as the key, so that an item stays 12 bytes.
  for (std::size_t i = 0; i < n; ++i) first[i].key = key_at(first[i], 0, folded);
  std::sort(first, first + n, [](const Item& a, const Item& b) { return a.key < b.key; });
  for (std::size_t b = 0; b < n;) {
    std::size_t e = b + 1;
    while (e < n && first[e].key == first[b].key) ++e;
    if (e - b > 1) sort_tied<4>(first + b, first + e, raw, folded);
    b = e;
  }
}

}  // namespace

void sort_items(ItemList& items, const char* raw, const char* folded) {
  if (items.size() <= kShortList) return sort_short(items.begin(), items.size(), raw, folded);
  sort_long(items.begin(), items.size(), raw, folded);
}

}  // namespace dravik::detail
