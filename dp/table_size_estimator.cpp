#include "dp/table_size_estimator.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "dp/laplace_noise.h"

namespace dp {
namespace {

constexpr std::int64_t kAbsentKey = std::numeric_limits<std::int64_t>::max();

// A to Z become a to z; every other byte, 0x80 to 0xFF included, stays.
// Deliberately not tolower: under a locale such as tr_TR it leaves 'I'
// alone, and under a single-byte one such as de_DE.ISO-8859-1 it rewrites
// the bytes of UTF-8 names into invalid UTF-8.
char fold_byte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

void fold_into(std::string_view name, std::string& out) {
  out.resize(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) out[i] = fold_byte(name[i]);
}

double checked_epsilon(double epsilon) {
  if (!(epsilon > 0))  // NaN fails this too
    throw std::invalid_argument("TableSizeEstimator: epsilon must be > 0");
  return epsilon;
}

// Calls visit(i, folded name i, its hash) for i = 0 .. n-1 in order. Each
// name is folded and its map slot prefetched kAhead calls before visit sees
// it, which hides most of a cache miss per name on a large map.
template <typename NameAt, typename Visit>
void for_each_folded(std::size_t n, NameAt name_at, const NameSizeMap& map, Visit visit) {
  constexpr std::size_t kAhead = 8;
  std::array<std::string, kAhead> keys;
  std::array<std::size_t, kAhead> hashes{};
  auto stage = [&](std::size_t j) {
    std::string& key = keys[j % kAhead];
    fold_into(name_at(j), key);
    hashes[j % kAhead] = map.hash(key);
    map.prefetch(hashes[j % kAhead]);
  };
  for (std::size_t j = 0; j < n && j < kAhead; ++j) stage(j);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& key = keys[i % kAhead];
    visit(i, key, hashes[i % kAhead]);
    if (i + kAhead < n) stage(i + kAhead);  // reuses the slot visit just used
  }
}

}  // namespace

// epsilon_ is checked before the map is made, so a refused epsilon never
// reads the OS for the map's hash key.
TableSizeEstimator::TableSizeEstimator(double epsilon) : epsilon_(checked_epsilon(epsilon)) {}

void TableSizeEstimator::load(
    const std::vector<std::pair<std::string, std::int64_t>>& catalog) {
  // Built aside and swapped in only when complete, so that a failure at any
  // pair leaves the previous contents whole; the old containers go when the
  // new ones are moved in, so a smaller catalog also gives back the memory.
  NameSizeMap map;
  MinHeap heap;
  map.reserve(catalog.size());
  heap.reserve(catalog.size());
  for_each_folded(
      catalog.size(), [&](std::size_t i) -> std::string_view { return catalog[i].first; },
      map, [&](std::size_t i, const std::string& key, std::size_t key_hash) {
        const std::int64_t noisy = noisy_count(catalog[i].second, epsilon_, 1.0);
        map.assign_hashed(key, key_hash, noisy);
        heap.push(TableEntry{key, noisy});
      });
  static_assert(std::is_nothrow_move_assignable_v<NameSizeMap> &&
                std::is_nothrow_move_assignable_v<MinHeap>);
  size_map_ = std::move(map);
  heap_ = std::move(heap);
}

std::int64_t TableSizeEstimator::noisy_size(std::string_view name) const {
  // Short names fold on the stack; only a long one allocates.
  constexpr std::size_t kStackBytes = 64;
  char stack[kStackBytes];
  std::string heap;
  char* folded = stack;
  if (name.size() > kStackBytes) {
    heap.resize(name.size());
    folded = heap.data();
  }
  for (std::size_t i = 0; i < name.size(); ++i) folded[i] = fold_byte(name[i]);
  const std::int64_t* size = size_map_.find(std::string_view(folded, name.size()));
  return size == nullptr ? -1 : *size;
}

std::vector<std::string> TableSizeEstimator::join_order(
    const std::vector<std::string>& tables) const {
  return join_order(std::vector<std::string>(tables));
}

std::vector<std::string> TableSizeEstimator::join_order(
    std::vector<std::string>&& tables) const {
  // Each key once: the map cannot change during the call.
  std::vector<std::pair<std::int64_t, std::size_t>> keyed;
  keyed.reserve(tables.size());
  for_each_folded(
      tables.size(), [&](std::size_t i) -> std::string_view { return tables[i]; }, size_map_,
      [&](std::size_t i, const std::string& key, std::size_t key_hash) {
        const std::int64_t* size = size_map_.find_hashed(key, key_hash);
        keyed.emplace_back(size == nullptr ? kAbsentKey : *size, i);
      });
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  out.reserve(tables.size());
  for (const auto& [size, index] : keyed) out.push_back(std::move(tables[index]));
  return out;
}

std::vector<TableEntry> TableSizeEstimator::heap_snapshot() const {
  return heap_.snapshot();
}

}  // namespace dp
