// The order of the items: the column comparison (A-Z folded, bytes
// unsigned, shorter first), and on a tie the raw bytes, so the order is
// total and every permutation of the same items sorts to one output.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dravik/internal/item_list.h"
#include "dravik/internal/sql_bytes.h"

namespace dravik::detail {

// Bytes after a folded copy, so that every key reads a whole word.
inline constexpr std::size_t kFoldPad = 8;

// The first 8 bytes at `p` (of a padded folded copy) of a text of `len`
// bytes as a big-endian number, zero past `len`: heads order like the
// texts, and equal heads leave the bytes after the eighth to compare.
inline std::uint64_t folded_head(const char* p, std::size_t len) {
  // Per length up to 8, the bits of its bytes: a load, where a shift by
  // the length would take a branch (none for an empty text).
  static constexpr std::uint64_t kKeep[9] = {
      0, 0xff00000000000000ull, 0xffff000000000000ull, 0xffffff0000000000ull, 0xffffffff00000000ull,
      0xffffffffff000000ull, 0xffffffffffff0000ull, 0xffffffffffffff00ull, ~std::uint64_t{0}};
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
  return x & kKeep[len < 8 ? len : 8];
}

// Writes `n` bytes of `src` to `dst` with A-Z lowered, and kFoldPad zero
// bytes after them; bytes from 0x80 stay as they are. True when one was
// there.
bool fold_copy(const char* src, std::size_t n, char* dst);

// Sorts `items` (offsets into `raw` and into its folded copy `folded`);
// their keys are the sort's scratch.
void sort_items(ItemList& items, const char* raw, const char* folded);

// Whether sort_items would leave `items` (offsets into `raw`) where they
// stand: each sorts no earlier than the one before it. Folds as it reads,
// so it needs no folded copy; an unsorted list mostly shows it within the
// first bytes of its first items.
bool items_in_order(const ItemList& items, const char* raw);

// Whether the first bytes of `items`, A-Z folded, are in order, as they
// must be for items_in_order. Inline: an unsorted list mostly shows it in
// the first bytes of its first few items.
inline bool first_bytes_in_order(const ItemList& items, const char* raw) {
  const Item* const it = items.begin();
  auto before = static_cast<unsigned char>(fold(raw[it[0].off]));
  for (std::size_t k = 1; k < items.size(); ++k) {
    const auto first = static_cast<unsigned char>(fold(raw[it[k].off]));
    if (first < before) return false;
    before = first;
  }
  return true;
}

// memcpy for the few bytes of an item or of a short statement's ends: two
// overlapping fixed-size copies where they fit, which compile to plain
// loads and stores.
inline void copy_short(char* dst, const char* src, std::size_t n) {
  if (n >= 8) {
    if (n <= 16) {
      std::memcpy(dst, src, 8);
      std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n <= 32) {
      std::memcpy(dst, src, 16);
      std::memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n <= 64) {
      std::memcpy(dst, src, 32);
      std::memcpy(dst + n - 32, src + n - 32, 32);
    } else {
      std::memcpy(dst, src, n);
    }
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else if (n != 0) {  // the first, middle and last of 1 to 3 bytes
    dst[0] = src[0];
    dst[n / 2] = src[n / 2];
    dst[n - 1] = src[n - 1];
  }
}

}  // namespace dravik::detail
