#include "dp/name_size_map.h"

#include <limits>
#include <new>
#include <utility>

#include "dp/internal/os_random.h"

namespace dp {
namespace {

constexpr std::size_t kMinCapacity = 16;

// The smallest power of two that holds `n` keys at most half full.
std::size_t capacity_for(std::size_t n) {
  if (n > std::numeric_limits<std::size_t>::max() / 4) throw std::bad_alloc();
  std::size_t capacity = kMinCapacity;
  while (capacity < 2 * n) capacity *= 2;
  return capacity;
}

// One key for every map of the process, drawn on first use; a failed read
// leaves the static unset, so the next map tries again.
const internal::SipKey& process_key() {
  static const internal::SipKey key = [] {
    unsigned char bytes[16];
    internal::os_random::fill(bytes, sizeof bytes, "TableSizeEstimator");
    return internal::SipKey{internal::load_le64(bytes), internal::load_le64(bytes + 8)};
  }();
  return key;
}

}  // namespace

NameSizeMap::NameSizeMap() : key_(process_key()) {}

void NameSizeMap::reserve(std::size_t n) {
  const std::size_t capacity = capacity_for(n);
  if (capacity > tags_.size()) rehash(capacity);
}

void NameSizeMap::assign_hashed(std::string_view key, std::size_t key_hash,
                                  std::int64_t value) {
  if (2 * (size_ + 1) > tags_.size()) rehash(capacity_for(size_ + 1));  // doubles
  const unsigned char tag = tag_of(key_hash);
  for (std::size_t i = key_hash & mask();; i = (i + 1) & mask()) {
    if (tags_[i] == kEmpty) {
      slots_[i].key.assign(key.data(), key.size());  // may throw; nothing changed yet
      slots_[i].value = value;
      tags_[i] = tag;
      ++size_;
      return;
    }
    if (tags_[i] == tag && slots_[i].key == key) {
      slots_[i].value = value;
      return;
    }
  }
}

const std::int64_t* NameSizeMap::find_hashed(std::string_view key,
                                               std::size_t key_hash) const noexcept {
  if (tags_.empty()) return nullptr;
  const unsigned char tag = tag_of(key_hash);
  // Never more than half full, so an empty tag ends every probe.
  for (std::size_t i = key_hash & mask();; i = (i + 1) & mask()) {
    if (tags_[i] == kEmpty) return nullptr;
    if (tags_[i] == tag && slots_[i].key == key) return &slots_[i].value;
  }
}

void NameSizeMap::prefetch(std::size_t key_hash) const noexcept {
#if defined(__GNUC__) || defined(__clang__)
  if (tags_.empty()) return;
  const std::size_t i = key_hash & mask();
  __builtin_prefetch(&tags_[i]);
  __builtin_prefetch(&slots_[i]);
#else
  (void)key_hash;
#endif
}

void NameSizeMap::rehash(std::size_t capacity) {
  // Allocate first: if that throws, the map is untouched; moving keys over
  // cannot throw.
  Array<unsigned char> tags(capacity, kEmpty);
  Array<Slot> slots(capacity);
  const std::size_t new_mask = capacity - 1;
  for (std::size_t from = 0; from < tags_.size(); ++from) {
    if (tags_[from] == kEmpty) continue;
    std::size_t to = hash(slots_[from].key) & new_mask;
    while (tags[to] != kEmpty) to = (to + 1) & new_mask;
    tags[to] = tags_[from];
    slots[to].key = std::move(slots_[from].key);
    slots[to].value = slots_[from].value;
  }
  tags_.swap(tags);
  slots_.swap(slots);
}

}  // namespace dp
