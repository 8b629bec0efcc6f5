// NameSizeMap: a hash map from byte-string keys to signed 64-bit values, in
// the estimator the folded table names and their noisy sizes. The map folds
// nothing: keys are taken and compared as given, so the caller folds first.
// Built for the estimator's access pattern: bulk inserts into a fresh map,
// then many lookups, never a single erase.
//
// Open addressing with linear probing over a power-of-two table kept at most
// half full. A separate array of one-byte tags (empty, or 7 bits of the
// hash) is probed first, so a lookup usually touches one slot, and an absent
// key often none. The node-based std::unordered_map costs two or three cache
// misses per lookup and one allocation and free per key, which on a catalog
// of a million tables is most of the estimator's time.
//
// Keys are hashed with SipHash-1-3 under a 128-bit key that the process
// reads once from the OS random source, when it makes its first map. Table
// names come from whoever may create tables; with a fixed, public hash they
// could pick names that all land in one probe run and make every insert and
// lookup linear. Keyed, crafted names cost what random names cost.
//
// Keys compare as whole byte strings (NUL and bytes from 0x80 included).
// Not synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "dp/internal/huge_page_allocator.h"
#include "dp/internal/siphash.h"

namespace dp {

class NameSizeMap {
 public:
  // An empty map. The first one in a process reads the hash key from the OS
  // and throws std::system_error when that fails (a later one tries again).
  NameSizeMap();

  // The hash that the *_hashed members expect: hash(key) of this map.
  std::size_t hash(std::string_view key) const noexcept {
    return static_cast<std::size_t>(internal::siphash13(key_, key.data(), key.size()));
  }

  std::size_t size() const noexcept { return size_; }

  // Makes room for `n` keys without further growth.
  // Throws std::bad_alloc (the map is then unchanged).
  void reserve(std::size_t n);

  // Sets the value of `key`, inserting it when absent. Throws std::bad_alloc
  // when growing or copying the key fails; the map is then unchanged.
  void assign(std::string_view key, std::int64_t value) { assign_hashed(key, hash(key), value); }
  void assign_hashed(std::string_view key, std::size_t key_hash, std::int64_t value);

  // The value of `key`, or nullptr when absent. Valid until the map changes.
  const std::int64_t* find(std::string_view key) const noexcept {
    return find_hashed(key, hash(key));
  }
  const std::int64_t* find_hashed(std::string_view key, std::size_t key_hash) const noexcept;

  // Hints that the key with this hash is about to be assigned or looked up.
  void prefetch(std::size_t key_hash) const noexcept;

 private:
  struct Slot {
    std::string key;
    std::int64_t value = 0;
  };

  static constexpr unsigned char kEmpty = 0;
  // Occupied tags have the high bit set, so no tag equals kEmpty.
  static unsigned char tag_of(std::size_t key_hash) noexcept {
    return static_cast<unsigned char>(
        (key_hash >> (std::numeric_limits<std::size_t>::digits - 7)) | 0x80u);
  }
  std::size_t mask() const noexcept { return tags_.size() - 1; }

  // Rebuilds the table with `capacity` slots (a power of two above 2 * size).
  void rehash(std::size_t capacity);

  template <typename T>
  using Array = std::vector<T, internal::HugePageAllocator<T>>;

  internal::SipKey key_;
  Array<unsigned char> tags_;  // empty when nothing was ever reserved
  Array<Slot> slots_;          // same length as tags_
  std::size_t size_ = 0;
};

}  // namespace dp
